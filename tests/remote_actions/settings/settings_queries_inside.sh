#!/usr/bin/env bash
# The settings queries end to end, inside the sandbox: a task's settings (-T --get-settings) and the
# application, container and network settings from the running service, as settings text, as JSON,
# by setting names and into a file, and the refusals in the commands' words.
set -uo pipefail

task=Scan_My_Computer
source "$(dirname "$0")/../../control/parser/commands.sh"
start_service /tmp/get_settings_service.log

shows -T --get-settings "$task"
text=$out
for line in "ScanPriority=Normal" "ScanArchived=Yes" "[ScanScope.item_0000]" "Path=/"; do
  grep -qxF -- "$line" <<<"$text" || fail "text: no line '$line' in: $text"
done

shows -T --get-settings "$task" --json
for member in '"ScanPriority" : "Normal"' '"ScanArchived" : "Yes"' '"Path" : "/"'; do
  grep -qF -- "$member" <<<"$out" || fail "json: no '$member' in: $out"
done
json=$out

shows -T --get-settings "$task" ScanPriority TimeLimit
[ "$out" == $'TimeLimit=0\nScanPriority=Normal' ] || fail "names: '$out'"

rm -f /tmp/settings.ini /tmp/settings.json
shows -T --get-settings "$task" --file /tmp/settings.ini
[ -z "$out" ] || fail "--file printed '$out'"
[ "$(cat /tmp/settings.ini)" == "$text" ] || fail "--file wrote: $(cat /tmp/settings.ini)"
shows -T --get-settings "$task" --json --file /tmp/settings.json
[ "$(cat /tmp/settings.json)" == "$json" ] || fail "--json --file wrote: $(cat /tmp/settings.json)"

expect 2 "Settings error: Unknown settings: ''Nope''" -- -T --get-settings "$task" Nope ScanPriority --file /tmp/settings.ini
[ ! -s /tmp/settings.ini ] || fail "an unknown name left the file with: $(cat /tmp/settings.ini)"
expect 65 "Task error: Task 'Nope' does not exist" -- -T --get-settings Nope
expect 65 "Task error: Task 'Nope' does not exist" -- -T --get-settings Nope --json

# The application, container and network settings, whole or by names, as text or JSON.
shows -T --get-app-settings
grep -qx "UseIXA=No" <<<"$out" || fail "app settings: no UseIXA=No in: $out"
shows -T --get-app-settings --json --file /tmp/app.json
[ -z "$out" ] || fail "app settings --file printed '$out'"
grep -qF '"UseIXA" : "No"' /tmp/app.json || fail "app settings json: $(cat /tmp/app.json)"
shows -C --get-container-settings NamespaceMonitoring
[ "$out" == "NamespaceMonitoring=No" ] || fail "container settings by name: '$out'"
shows -N --get-net-settings Nope --json
[ "${out:0:1}" == "{" ] || fail "net settings json, names ignored: '$out'"

# Auditors read the settings; users of the product who are neither auditors nor administrators do not.
for group in vornaudit vornuser; do
  getent group "$group" >/dev/null || groupadd "$group"
done
id queries_auditor >/dev/null 2>&1 || useradd -M -G vornaudit queries_auditor
id queries_user >/dev/null 2>&1 || useradd -M -G vornuser queries_user
for command in "-T --get-settings $task" "-T --get-app-settings --json" "-C --get-container-settings"; do
  out=$(cd / && LANG=C runuser -u queries_auditor -- "$tool" $command 2>/tmp/command_err)
  status=$?
  [ "$status" -eq 0 ] && [ -n "$out" ] || fail "auditor $command: exit $status (stderr: $(cat /tmp/command_err))"
  forbidden queries_user $command
done

[ "$failures" -eq 0 ] && echo "settings queries: all passed"
exit $((failures > 0))
