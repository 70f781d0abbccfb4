#!/usr/bin/env bash
# The settings export end to end, inside the sandbox: the text and JSON forms on standard output and
# in a file, a task's changed settings and schedule among them; each form imported into a fresh service
# gives the same export again; the proxy's password neither shown nor lost.
set -uo pipefail

task=Scan_My_Computer
source "$(dirname "$0")/../../control/parser/commands.sh"

# What the installation leaves in the product's data folders, to start a fresh service from.
pristine=/tmp/pristine
data=(/var/opt/orvanel /etc/opt/orvanel /var/log/orvanel)
mkdir -p "$pristine"
for dir in "${data[@]}"; do
  mkdir -p "$pristine$dir" && cp -a "$dir/." "$pristine$dir/"
done

# Stops the service and starts one over the installation's data alone.
fresh_service() {
  kill -TERM "$service"
  wait "$service"
  for dir in "${data[@]}"; do
    find "$dir" -mindepth 1 -delete && cp -a "$pristine$dir/." "$dir/"
  done
  rm -f /var/run/vorn.mrk
  start_service "$1"
}

# section <text> <section>: the lines of the section, without its header.
section() {
  awk -v header="[$2]" '$0 == header { inside = 1; next } /^\[/ { inside = 0 } inside' <<<"$1"
}

start_service /tmp/export_service.log
shows -T --set-settings "$task" TimeLimit=7 ScanPriority=Idle
shows -T --set-schedule "$task" RuleType=Daily 'StartTime=01:30:00;1' RunMissedStartRules=No
shows -C --set-container-settings NamespaceMonitoring=Yes

# The text form: the three records, then one part per task with its name, type, settings and schedule.
shows -T --export-settings
text=$out
for header in AppSettings ContainerSettings NetSettings; do
  grep -qxF "[$header]" <<<"$text" || fail "no [$header] in the export: $text"
done
item=$(grep -B1 -xF "Name=$task" <<<"$text" | sed -n 's/^\[Tasks\.\(item_[0-9]*\)\]$/\1/p')
[ -n "$item" ] || fail "no part of $task in the export: $text"
[ "$(section "$text" "Tasks.$item")" == $'Name='"$task"$'\nType=ODS' ] ||
  fail "the part of $task: $(section "$text" "Tasks.$item")"
settings=$(section "$text" "Tasks.$item.Settings")
grep -qx "TimeLimit=7" <<<"$settings" && grep -qx "ScanPriority=Idle" <<<"$settings" ||
  fail "the changed settings of $task are not exported: $settings"
[ "$(section "$text" "Tasks.$item.Schedule")" == $'RuleType=3\nStartTime=01:30:00;1\nRandomInterval=99\nRunMissedStartRules=No' ] ||
  fail "the schedule of $task: $(section "$text" "Tasks.$item.Schedule")"
! grep -q "^\[Tasks\.item_0000\.Schedule\]" <<<"$text" || fail "the resident task has a schedule: $text"
grep -qx "NamespaceMonitoring=Yes" <<<"$(section "$text" ContainerSettings)" ||
  fail "the container settings are not exported: $text"
! grep -q "Scan_File_" <<<"$text" || fail "a one-off scan is exported: $text"

# To a file: nothing printed, the same text in a file of the caller alone, an earlier content replaced.
printf 'old content that is longer than nothing\n%.0s' {1..400} >/tmp/export.ini
shows -T --export-settings --file /tmp/export.ini
[ -z "$out" ] || fail "--file printed '$out'"
[ "$(cat /tmp/export.ini)" == "$text" ] || fail "the file differs from the text: $(head -5 /tmp/export.ini)"
rm -f /tmp/new.ini
shows -T --export-settings --file /tmp/new.ini
[ "$(stat -c %a /tmp/new.ini)" == 600 ] || fail "the export file has mode $(stat -c %a /tmp/new.ini)"
expect 1 "Invalid path to file: '/missing/e.ini'" -- -T --export-settings --file /missing/e.ini

# The JSON form: the same bundle, the task's settings in its part.
shows -T --export-settings --json
json=$out
grep -q '"Name" : "'"$task"'"' <<<"$json" && grep -q '"TimeLimit" : 7' <<<"$json" &&
  grep -q '"ScanPriority" : "Idle"' <<<"$json" && grep -q '"StartTime" : "01:30:00;1"' <<<"$json" ||
  fail "the JSON export lacks the task's settings or schedule: $json"
shows -T --export-settings --json --file /tmp/export.json
[ -z "$out" ] && [ "$(cat /tmp/export.json)" == "$json" ] || fail "the JSON file differs: $(head -5 /tmp/export.json)"

# Each form, imported into a fresh service, gives the same export again.
for form in ini json; do
  fresh_service "/tmp/export_fresh_$form.log"
  shows -T --get-settings "$task" TimeLimit
  [ "$out" == "TimeLimit=0" ] || fail "the fresh service's $task has '$out'"
  shows -T --get-schedule "$task"
  [ "$out" == "RuleType=Manual" ] || fail "the fresh service's $task has the schedule '$out'"
  json_option=()
  [ "$form" == ini ] || json_option=(--json)
  shows -T --import-settings --file "/tmp/export.$form" "${json_option[@]}"
  shows -T --export-settings
  [ "$out" == "$text" ] || fail "the export after the $form import differs: $(diff <(echo "$text") <(echo "$out"))"
done

# The proxy's password is shown and exported masked; the masked address imported keeps the password.
stored=/var/opt/orvanel/vorn/private/storage/appSettings.xml
shows -T --set-app-settings UseProxy=Yes ProxyServer=http://bob:s3cret@proxy:3128
shows -T --export-settings
grep -qx 'ProxyServer=http:\*\*\*@proxy:3128' <<<"$out" || fail "the text export's proxy: $(grep Proxy <<<"$out")"
shows -T --export-settings --json --file /tmp/proxy.json
! grep -q s3cret /tmp/proxy.json && grep -q '\*\*\*@proxy:3128' /tmp/proxy.json ||
  fail "the JSON export's proxy: $(grep Proxy /tmp/proxy.json)"
shows -T --import-settings --file /tmp/proxy.json --json
grep -q "bob:s3cret@proxy:3128" "$stored" || fail "the import lost the proxy's password: $(grep -i proxy "$stored")"

# A part that names a task of another type changes nothing.
sed "s/^Type=ODS$/Type=Update/" /tmp/export.ini >/tmp/wrong.ini
shows -T --set-settings "$task" TimeLimit=9
expect 2 "Settings error: Could not parse provided settings" -- -T --import-settings --file /tmp/wrong.ini
shows -T --get-settings "$task" TimeLimit
[ "$out" == "TimeLimit=9" ] || fail "a refused import changed $task: '$out'"

# A running scan's part refuses the whole import before anything of it is applied.
shows -C --set-container-settings NamespaceMonitoring=No
shows -T --start-task "$task"
expect 70 "Task error: Settings can be changed only for stopped tasks" -- -T --import-settings --file /tmp/export.ini
LANG=C "$tool" -T --stop-task "$task" >/dev/null 2>&1
shows -C --get-container-settings NamespaceMonitoring
[ "$out" == "NamespaceMonitoring=No" ] || fail "an import refused for a running task changed: '$out'"

# Auditors may not export: the bundle is the administrator's.
getent group vornaudit >/dev/null || groupadd vornaudit
id export_auditor >/dev/null 2>&1 || useradd -M -G vornaudit export_auditor
forbidden export_auditor -T --export-settings

[ "$failures" -eq 0 ] && echo "settings export: all passed"
exit $((failures > 0))
