#!/usr/bin/env bash
# The schedule commands end to end, inside the sandbox: a new task's schedule shown, changed from the
# command line and from a file that the tool wrote, the refusals with their texts and exit codes, and
# a schedule that starts its task by itself.
set -uo pipefail

work=$(mktemp -d /var/opt/schedules.XXXXXX)
source "$(dirname "$0")/../tasks/service.sh"
start_service "$work/service.log"

# Small scans, so that a scheduled run ends soon.
create_small_scans MyScan Other

run -T --get-schedule MyScan
expect "new task" 0 "RuleType=Manual" ""

run -T --set-schedule MyScan RuleType=Daily 'StartTime=01:30:00;1' RunMissedStartRules=No
expect "set daily" 0 "" ""
daily=$'RuleType=Daily\nStartTime=01:30:00;1\nRandomInterval=99\nRunMissedStartRules=No'
run -T --get-schedule MyScan
expect "daily" 0 "$daily" ""
run -T --get-schedule MyScan --json
[ "$status" -eq 0 ] || fail "json: exit $status, '$err'"
python3 - "$out" <<'PY' || fail "json: '$out'"
import json, sys
shown = json.loads(sys.argv[1])
assert shown == {"RuleType": "Daily", "StartTime": "01:30:00;1", "RandomInterval": "99",
                 "RunMissedStartRules": "No"}, shown
PY

# A file written by the tool carries the whole schedule to another task.
run -T --get-schedule MyScan --file s.ini
expect "to a file" 0 "" ""
[ "$(cat "$work/s.ini")" == "$daily" ] || fail "s.ini: '$(cat "$work/s.ini")'"
run -T --set-schedule Other --file s.ini
expect "from the file" 0 "" ""
run -T --get-schedule Other
expect "copied" 0 "$daily" ""
run -T --get-schedule MyScan --file s.json --json
run -T --set-schedule Other RuleType=Manual
run -T --set-schedule Other --file s.json --json
expect "from JSON" 0 "" ""
run -T --get-schedule Other
expect "copied from JSON" 0 "$daily" ""

# Refusals.
run -T --get-schedule MyScan --file /proc/no/such/s.ini
expect "unwritable file" 1 "" "Invalid path to file: '/proc/no/such/s.ini'"
run -T --get-schedule MyScan --file /proc/no/such/s.json --json
expect "unwritable JSON file" 1 "" "Invalid path to file: '/proc/no/such/s.json'"
run -T --get-schedule nosuch
expect "unknown task" 65 "" "Task error: Task 'nosuch' does not exist"
run -T --set-schedule nosuch RuleType=Daily
expect "unknown task set" 65 "" "Task error: Task 'nosuch' does not exist"
ln -s "$work/s.ini" "$work/link.ini"
run -T --set-schedule Other --file link.ini
expect "link" 2 "" "Settings error: File does not exist"
run -T --set-schedule Other --json
expect "nothing to set" 2 "" "Settings error: Could not parse provided settings"
run -T --set-schedule Other 'StartTime=2999/Jan/01 01:30:00;1'
expect "far year" 2 "" \
  "Settings error: Invalid value for the 'StartTime' parameter. Allowed range: [1970, current year + 10]"
run -T --set-schedule Other RuleType=Weekly 'StartTime=15:50:00;fri'
expect "weekday" 2 "" "Settings error: Invalid week day name: 'fri'"
run -T --get-schedule Other
expect "kept" 0 "$daily" ""
run -T --get-schedule File_Threat_Protection
expect "resident" 65 "" "Task error: Schedule is not supported for this task"

# Every minute from midnight, no random spread: the scheduler starts the task within two minutes.
run -T --set-schedule MyScan RuleType=Minutely 'StartTime=00:00:00;1' RandomInterval=0
expect "minutely" 0 "" ""
events=/var/opt/orvanel/vorn/private/storage/events.db
started=""
for _ in $(seq 1200); do
  started=$(sqlite3 "$events" "SELECT COUNT(*) FROM Events WHERE EventType = 1 AND Initiator = 3 AND TaskName = 'MyScan'" 2>/dev/null)
  [ -n "$started" ] && [ "$started" -gt 0 ] && break
  sleep 0.1
done
[ -n "$started" ] && [ "$started" -gt 0 ] || fail "the scheduler did not start MyScan"

exit $((failures > 0))
