#!/usr/bin/env bash
# Inside the sandbox: `-T --start-task <task> -W` of a task that reports every clean object ends, on
# 5,000 and on 100,000 files. Either the deliveries keep up and the tool ends with the task's Stopped
# event and 0, or the service gives up on the tool's subscription, whose queue it cannot keep short,
# and ends its connection: the tool then says that the connection has been lost and exits with the
# command-failed status (65). Either way the service goes on: the run ends and its end is stored.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

control() { LANG=C "$tool" "$@" 2>"$work/control_err" || fail "vorn-control $*: $(cat "$work/control_err")"; }

# Small files of a few bytes each, made by one process.
make_files() {
  rm -rf "$work/scope"
  mkdir "$work/scope"
  (cd "$work/scope" && seq 1 "$1" | split -l 1 -a 6 - f)
}

start_vorn_untraced
control -T --create-task Live --type ODS
control -T --set-settings Live --del-path / --add-path "$work/scope"
control -T --set-settings Live ReportCleanObjects=Yes

for count in 5000 100000; do
  make_files "$count"
  status=0
  LANG=C timeout 300 "$tool" -T --start-task Live -W >"$work/events" 2>"$work/wait_err" || status=$?
  processed=$(grep -c '^EventType=ObjectProcessed' "$work/events" || true)
  [ "$status" -ne 124 ] || fail "$count files: the live wait did not end ($processed events)"
  if [ "$status" -eq 0 ]; then
    grep -qx 'TaskState=Stopped' "$work/events" || fail "$count files: the wait ended with 0 before the task did"
  else
    [ "$status" -eq 65 ] || fail "$count files: the wait ended with $status: $(cat "$work/wait_err")"
    grep -q 'Connection to .* has been lost' "$work/wait_err" ||
      fail "$count files: the wait ended without saying why: $(cat "$work/wait_err")"
  fi
  echo "$count files: the live wait ended with $status after $processed ObjectProcessed events"
  # The service goes on: the run ends and its end is stored behind every object's event.
  for _ in $(seq 600); do
    LANG=C "$tool" -T --get-task-state Live | grep -q 'State  : Stopped' && break
    sleep 0.1
  done
  LANG=C "$tool" -T --get-task-state Live | grep -q 'State  : Stopped' || fail "$count files: the task did not stop"
  control -E --query 'EventType == 1' -n 1
  LANG=C "$tool" -E --query 'EventType == 1' -n 1 | grep -qx 'TaskState=Stopped' ||
    fail "$count files: the end of the run is not stored"
done
kill -0 "$service" || fail "the service ended"
