#!/usr/bin/env bash
# Starts missed while the service was down, end to end inside the sandbox: a Once start that falls due
# between a stop and the next start of the service is made up by the scheduler as it starts, for the
# schedule that runs missed starts and not for the one that does not.
set -uo pipefail

work=$(mktemp -d /var/opt/missed.XXXXXX)
source "$(dirname "$0")/../tasks/service.sh"
events=/var/opt/orvanel/vorn/private/storage/events.db
start_service "$work/service1.log"

# scheduler_starts <task>: how many starts the scheduler made of the task (EventType 1 is a task's
# state change, TaskState 0 Starting, Initiator 3 the scheduler).
scheduler_starts() {
  sqlite3 "$events" "SELECT COUNT(*) FROM Events
    WHERE EventType = 1 AND TaskState = '0' AND Initiator = 3 AND TaskName = '$1'"
}

create_small_scans NotMadeUp MadeUp

# Due three seconds from now, when the service is down.
due=$(($(date +%s) + 3))
start=$(LC_ALL=C date -d "@$due" '+%Y/%b/%d %H:%M:%S')
run -T --set-schedule MadeUp RuleType=Once "StartTime=$start" RandomInterval=0 RunMissedStartRules=Yes
expect "made up" 0 "" ""
run -T --set-schedule NotMadeUp RuleType=Once "StartTime=$start" RandomInterval=0 RunMissedStartRules=No
expect "not made up" 0 "" ""
kill -TERM "$service"
wait "$service"
rm -f /var/run/vorn.mrk
for task in NotMadeUp MadeUp; do
  [ "$(scheduler_starts "$task")" -eq 0 ] || fail "$task was started before the service stopped"
done

while [ "$(date +%s)" -le "$due" ]; do
  sleep 0.1
done
start_service "$work/service2.log"
started=0
for _ in $(seq 100); do
  started=$(scheduler_starts MadeUp 2>/dev/null)
  [ -n "$started" ] && [ "$started" -gt 0 ] && break
  sleep 0.1
done
[ "$started" == 1 ] || fail "the missed start of MadeUp: $started starts by the scheduler, expected 1"
# NotMadeUp comes first in the scheduler's pass, so its start would be recorded by now.
[ "$(scheduler_starts NotMadeUp)" -eq 0 ] || fail "the missed start of NotMadeUp was made up"

# Once made up, a start is accounted for: the next start of the service makes nothing up again.
kill -TERM "$service"
wait "$service"
rm -f /var/run/vorn.mrk
start_service "$work/service3.log"
sleep 1
[ "$(scheduler_starts MadeUp)" -eq 1 ] || fail "the start of MadeUp was made up twice"

exit $((failures > 0))
