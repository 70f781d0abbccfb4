#!/usr/bin/env bash
# Inside the sandbox: the per-object events of an on-demand scan. A task over a scratch folder that
# reports its clean and its unprocessed objects gives an ObjectProcessed event for each file read, with
# the task's and the object's fields in the order they were added, and an ObjectNotProcessed event for
# an empty file ("filesize restriction") and for a pipe ("filetype restriction"); with the reports off
# it gives none of them. The events are followed live with the control tool, which prints the fields
# of each in their order.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d)
trap '[ -z "${waiter:-}" ] || kill -INT "$waiter" 2>/dev/null || true
      [ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

control() { LANG=C "$tool" "$@" 2>"$work/control_err" || fail "vorn-control $*: $(cat "$work/control_err")"; }
traced() { grep -qF -- "$1" "$traces"/vorn.*.log; }

# The events of one type that the waiter printed, one a line: their lines from EventType on, joined by
# "|", the event's id and date left out.
events_of() {
  awk -v type="EventType=$1" '
    /^EventType=/ { if (block != "") print block; block = ($0 == type) ? $0 : ""; next }
    /^$/ { if (block != "") print block; block = ""; next }
    block != "" && !/^(EventId|Date)=/ { block = block "|" $0 }
    END { if (block != "") print block }' "$work/events"
}

# Runs the task to its end while a waiter follows every event; the waiter is stopped once the task's
# end has been printed.
run_task() {
  : >"$work/events"
  LANG=C "$tool" -W --query >"$work/events" 2>"$work/wait_err" &
  waiter=$!
  sleep 1
  control -T --start-task Scan_Events -W >/dev/null
  for _ in $(seq 300); do
    grep -qx "TaskState=Stopped" "$work/events" && break
    sleep 0.1
  done
  grep -qx "TaskState=Stopped" "$work/events" || fail "the task's end was not followed: $(cat "$work/wait_err")"
  # Every event of the run comes before its end.
  kill -INT "$waiter"
  wait "$waiter" || fail "the waiter: $(cat "$work/wait_err")"
  waiter=
}

folder=$work/scope
mkdir "$folder"
printf 'clean text\n' >"$folder/clean.txt"
printf 'twelve bytes' >"$folder/owned.txt"
chown 65534 "$folder/owned.txt"
: >"$folder/empty"
mkfifo "$folder/pipe"

start_vorn
traced "Creating scan events observer ..." || fail "the service made no scan events observer"
! grep -E "Cannot (get|create|register|set).*(interface|KIND_MSG_RECEIVER|msg handler|proprety|property|ICgroups|IContainersMonitor|cache)" \
  "$traces"/vorn.*.log || fail "the observer could not listen to the scanner"
control -T --create-task Scan_Events --type ODS >/dev/null
control -T --set-settings Scan_Events --del-path / --add-path "$folder"
control -T --set-settings Scan_Events ReportCleanObjects=Yes ReportUnprocessedObjects=Yes

run_task
processed=$(events_of ObjectProcessed)
[ "$(wc -l <<<"$processed")" = 2 ] || fail "not two ObjectProcessed events: $processed"
owned=$(grep -F "FileName=$folder/owned.txt|" <<<"$processed") || fail "no event of owned.txt: $processed"
# The task's fields, the event user (root, who started the task), then the object's: a file, its name,
# owner and size.
# (The tool prints the ObjectName code, 0, by its name.)
pattern="^EventType=ObjectProcessed\|Initiator=Product\|DangerLevel=Informational\|TaskId=[0-9]+\|TaskName=Scan_Events\|TaskType=ODS\|RuntimeTaskId=[0-9]+\|AccessUser=root\|AccessUserId=0\|ObjectName=File\|FileName=$folder/owned.txt\|FileOwner=nobody\|FileOwnerId=65534\|FileSize=12\$"
grep -qE "$pattern" <<<"$owned" || fail "the fields of an ObjectProcessed event: $owned"
grep -qF "FileName=$folder/clean.txt|" <<<"$processed" || fail "no event of clean.txt: $processed"
unprocessed=$(events_of ObjectNotProcessed)
[ "$(wc -l <<<"$unprocessed")" = 2 ] || fail "not two ObjectNotProcessed events: $unprocessed"
grep -qE "^EventType=ObjectNotProcessed\|Initiator=Product\|DangerLevel=Medium\|SkipReason=filesize restriction\|TaskId=.*\|FileName=$folder/empty\|" \
  <<<"$unprocessed" || fail "the empty file: $unprocessed"
grep -qE "^EventType=ObjectNotProcessed\|Initiator=Product\|DangerLevel=Medium\|SkipReason=filetype restriction\|TaskId=.*\|FileName=$folder/pipe(\||\$)" \
  <<<"$unprocessed" || fail "the pipe: $unprocessed"
! events_of ObjectProcessingError | grep -q . || fail "a processing error: $(events_of ObjectProcessingError)"
# The engine's scan context tells where each object lies: a local one, with no error on the way.
! grep -E "Failed to get scanobject|Reopen property is not blob|Cannot deserialize reopen data|Cannot get task info" \
  "$traces"/vorn.*.log || fail "the observer could not read an object's context or task"
traced "Object scan done: $folder/clean.txt" || fail "the observer did not trace the scan of clean.txt"

control -T --set-settings Scan_Events ReportCleanObjects=No ReportUnprocessedObjects=No
run_task
[ -z "$(events_of ObjectProcessed)$(events_of ObjectNotProcessed)" ] ||
  fail "events with the reports off: $(events_of ObjectProcessed) $(events_of ObjectNotProcessed)"
grep -qx "EventType=TaskStateChanged" "$work/events" || fail "the second run was not followed"

stop_vorn
echo "scan events e2e: all passed"
