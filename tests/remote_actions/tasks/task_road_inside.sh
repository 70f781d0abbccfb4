#!/usr/bin/env bash
# The main road end to end, inside the sandbox: the service started, a task started with vorn-control
# and followed through its events until it has stopped, in wait mode and in progress mode, and an
# auditor refused.
set -uo pipefail

task=Scan_My_Computer
source "$(dirname "$0")/service.sh"
start_service /tmp/road_service.log

# Waits up to 60 s until the file holds the text.
wait_for() {
  for _ in $(seq 600); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Starts the task in the background with the given mode, stops it from a second tool once the first
# is waiting, and leaves the first one's output in /tmp/road_out and its status in $status.
follow_and_stop() {
  local mode=$1 waiting=$2
  LANG=C timeout 120 "$tool" -T --start-task "$task" "$mode" >/tmp/road_out 2>/tmp/road_err &
  local follower=$!
  wait_for /tmp/road_out "$waiting" || fail "$mode: no '$waiting' (stderr: $(cat /tmp/road_err))"
  local stop_out
  stop_out=$(LANG=C "$tool" -T --stop-task "$task" 2>&1) || fail "$mode: stop failed: $stop_out"
  [ "$stop_out" == "Task stopped" ] || fail "$mode: stop said '$stop_out'"
  wait "$follower"
  status=$?
}

follow_and_stop -W "Waiting for events from Event Manager"
[ "$status" -eq 0 ] || fail "-W: exit $status (stderr: $(cat /tmp/road_err))"
[ "$(head -n 1 /tmp/road_out)" == "Waiting for events from Event Manager" ] || fail "-W: first line $(head -n 1 /tmp/road_out)"
grep -q "^TaskName=$task" /tmp/road_out || fail "-W: no event of the task printed: $(cat /tmp/road_out)"
grep -q "^TaskState=Stopped$" /tmp/road_out || fail "-W: the Stopped state event was not printed: $(cat /tmp/road_out)"

follow_and_stop --progress "Task progress:"
[ "$status" -eq 0 ] || fail "--progress: exit $status (stderr: $(cat /tmp/road_err))"
grep -qF "[--------------------------------------------------]  0%" /tmp/road_out || fail "--progress: no empty bar"
grep -qF "[##################################################]100%" /tmp/road_out ||
  fail "--progress: the bar was not completed: $(cat -A /tmp/road_out)"

# An auditor may look but not start.
getent group vornaudit >/dev/null || groupadd vornaudit
id road_auditor >/dev/null 2>&1 || useradd -M -G vornaudit road_auditor
out=$(LANG=C runuser -u road_auditor -- "$tool" -T --start-task "$task" 2>/tmp/road_err)
status=$?
[ "$status" -eq 65 ] || fail "auditor: exit $status, expected 65 (stderr: $(cat /tmp/road_err))"
[ "$(cat /tmp/road_err)" == "Forbidden command: you do not have enough rights to execute '--start-task' command" ] ||
  fail "auditor: stderr '$(cat /tmp/road_err)'"
state=$(LANG=C "$tool" -T --get-task-state "$task" --json)
grep -q '"State" : "Stopped"' <<<"$state" || fail "auditor: the task was started: $state"

[ "$failures" -eq 0 ] && echo "task road: all passed"
exit $(( failures > 0 ))
