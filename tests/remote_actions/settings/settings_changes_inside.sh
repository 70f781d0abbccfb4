#!/usr/bin/env bash
# The settings changes and the import end to end, inside the sandbox: a task's settings changed by
# items, by its own JSON, by a file of one setting, by scan edits and reset to its defaults; a scan
# record without an active area refused on every road; a new backup folder that counts from the next
# start; the application settings refused,
# refused for want of the statement's acceptance and accepted; the import refused without a file and
# under a policy; and the rights these commands need.
set -uo pipefail

task=Scan_My_Computer
source "$(dirname "$0")/../../control/parser/commands.sh"
start_service /tmp/set_settings_service.log

# Items change the task's settings; its own JSON fed back changes nothing.
shows -T --get-settings "$task"
defaults=$out
shows -T --set-settings "$task" ScanPriority=Idle TimeLimit=7
[ -z "$out" ] || fail "set-settings printed '$out'"
shows -T --get-settings "$task" ScanPriority TimeLimit
[ "$out" == $'TimeLimit=7\nScanPriority=Idle' ] || fail "items read back: '$out'"
shows -T --get-settings "$task"
changed=$out
shows -T --get-settings "$task" --json --file /tmp/task.json
shows -T --set-settings "$task" --file /tmp/task.json --json
shows -T --get-settings "$task"
[ "$out" == "$changed" ] || fail "its own JSON changed the settings: $out"

# Scan edits, grouped by option: the additions after the scope there is, the deletion after them.
shows -T --set-settings "$task" --del-path / --add-path /a --add-exclusion /x --add-path /c
shows -T --get-settings "$task"
paths=$(grep '^Path=' <<<"$out" | tr '\n' ' ')
[ "$paths" == "Path=/a Path=/c Path=/x " ] || fail "scan edits: paths '$paths' in: $out"
grep -qxF "[ExcludedFromScanScope.item_0000]" <<<"$out" || fail "no exclusion in: $out"

expect 2 "Settings error: Could not apply '--add-exclusion' to the task 'Update'" -- \
  -T --set-settings Update --del-path /b --add-exclusion /x
ln -sf /tmp/task.json /tmp/link.json
expect 2 "Settings error: File does not exist" -- -T --set-settings "$task" --file /tmp/link.json --json
expect 2 "Settings error: Invalid value 'Nope' for 'ScanPriority'" -- -T --set-settings "$task" ScanPriority=Nope
expect 65 "Task error: Task not found: 'Nope'" -- -T --set-settings Nope a=b

shows -T --set-settings "$task" --set-to-default
shows -T --get-settings "$task"
[ "$out" == "$defaults" ] || fail "--set-to-default left: $out"

# A file that names one setting changes that one: the task's lists stay.
printf 'ScanArchived=No\n' >/tmp/one.ini
shows -T --set-settings "$task" --file /tmp/one.ini
shows -T --get-settings "$task" ScanArchived DeviceNameMasks ScanScope
for line in ScanArchived=No 'DeviceNameMasks.item_0000=/**' Path=/ UseScanArea=Yes; do
  grep -qxF "$line" <<<"$out" || fail "no '$line' after a file of one setting: $out"
done
# A scan record without an active area is refused, whatever road it takes.
printf '[ScanScope.item_0000]\nPath=/\nUseScanArea=No\n' >/tmp/inactive.ini
inactive="Settings error: Task must contain at least one active scan scope"
expect 2 "$inactive" -- -T --set-settings "$task" ScanScope.item_0000.UseScanArea=No
expect 2 "$inactive" -- -T --set-settings "$task" --file /tmp/inactive.ini
expect 2 "$inactive" -- -T --set-settings "$task" --del-path /
expect 2 "$inactive" -- -T --create-task Inactive --type ODS --file /tmp/inactive.ini
shows -T --set-settings "$task" --set-to-default

# A new backup folder counts from the next start of the service, and the tool says so.
mkdir -p /tmp/new_backup
answers 0 "Warning: 'BackupFolder' configuration option has been changed. Restart the application to apply new settings." \
  "" -- -T --set-settings Backup BackupFolder=/tmp/new_backup
shows -T --set-settings Backup BackupFolder=/tmp/new_backup DaysToLive=30
[ -z "$out" ] || fail "the same folder again: '$out'"

# A running scan takes no settings (the scan of / runs long enough to ask).
shows -T --start-task "$task"
expect 70 "Task error: Settings can be changed only for stopped tasks" -- -T --set-settings "$task" TimeLimit=1
LANG=C "$tool" -T --stop-task "$task" >/dev/null 2>&1

# The application settings: a refused value leaves the stored file as it was; the cloud network
# needs its statement accepted, whose file the refusal names.
stored=/var/opt/orvanel/vorn/private/storage/appSettings.xml
before=$(cat "$stored" 2>/dev/null)
expect 2 "Settings error: Invalid value 'Nope' for 'TraceLevel'" -- -T --set-app-settings TraceLevel=Nope
expect 2 "Settings error: 'EventsStoragePath' setting cannot be modified: File not found" -- \
  -T --set-app-settings EventsStoragePath=/proc/1/nope/events.db
expect 2 "Settings error: EventsStoragePath 'rel/events.db' must be absolute" -- \
  -T --set-app-settings EventsStoragePath=rel/events.db TraceLevel=Detailed
[ "$(cat "$stored" 2>/dev/null)" == "$before" ] || fail "a refused change rewrote $stored"
statement=/opt/orvanel/vorn/doc/ixa_license.en
[ -s "$statement" ] && [ -s /opt/orvanel/vorn/doc/ixa_license.ru ] || fail "the statement files are not installed"
LANG=C "$tool" -T --set-app-settings UseIXA=Basic >/tmp/command_out 2>/tmp/command_err
status=$?
[ "$status" -eq 71 ] && grep -qF "IXA Statement in the file '$statement' and confirm" /tmp/command_err ||
  fail "UseIXA=Basic without --accept-ixa: exit $status, stderr '$(cat /tmp/command_err)'"
shows -T --set-app-settings UseIXA=Basic --accept-ixa
shows -T --get-app-settings
grep -qx "UseIXA=Basic" <<<"$out" || fail "UseIXA=Basic not stored: $out"
expect 2 "Settings error: Could not parse provided settings" -- -C --set-container-settings --json
shows -C --set-container-settings NamespaceMonitoring=Yes
shows -C --get-container-settings NamespaceMonitoring
[ "$out" == "NamespaceMonitoring=Yes" ] || fail "container settings: '$out'"

# The import needs a file.
expect 2 "Settings error: File does not exist" -- -T --import-settings
expect 2 "Settings error: File does not exist" -- -T --import-settings --file /tmp/link.json --json

# Auditors read settings but change none.
getent group vornaudit >/dev/null || groupadd vornaudit
id changes_auditor >/dev/null 2>&1 || useradd -M -G vornaudit changes_auditor
install -m 0644 /tmp/task.json /tmp/readable.json
for command in "-T --set-settings $task TimeLimit=1" "-T --set-app-settings TraceLevel=None" \
  "-T --import-settings --file /tmp/readable.json --json"; do
  forbidden changes_auditor $command
done

# Under a policy the import reads no file: a missing one is not even noticed.
kill -TERM "$service"
wait "$service"
printf 'Status=Valid\n' >/var/opt/orvanel/vorn/private/policy.ini
start_service /tmp/set_settings_policy.log
[ "$(stat -c %a /tmp/new_backup)" == 700 ] || fail "the backup storage did not take its new folder at the start"
out=$(LANG=C "$tool" -T --import-settings --file /tmp/missing.ini 2>/tmp/command_err)
status=$?
[ "$status" -eq 68 ] && [ "$out" == "Operation is prohibited by policy" ] && [ ! -s /tmp/command_err ] ||
  fail "import under a policy: exit $status, stdout '$out', stderr '$(cat /tmp/command_err)'"

[ "$failures" -eq 0 ] && echo "settings changes: all passed"
exit $((failures > 0))
