#!/usr/bin/env bash
# Inside the sandbox, through the control tool: the events of a run and what they claim.
# - Every event of a run comes before the run's end: `-T --start-task <task> -W` over a folder of files
#   with ReportCleanObjects=Yes prints an ObjectProcessed event for each file before the task's Stopped,
#   in every one of several rounds, and the events database numbers them all before it too.
# - A removal that fails leaves no record of a copy that is not kept: a test file on a read-only mount is
#   detected, saved and, when it cannot be removed, given up again; ObjectRemovedFromBackup follows
#   ObjectSavedToBackup, the backup holds nothing and the file stays.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d)
trap 'umount "$work/readonly" 2>/dev/null || true
      [ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }
control() { LANG=C "$tool" "$@" 2>"$work/control_err" || fail "vorn-control $*: $(cat "$work/control_err")"; }
# The event types that the last -W printed, one a line, in order.
types() { sed -n 's/^EventType=//p' "$work/events"; }

start_vorn

# --- Every event of a run before its end ------------------------------------------------------------
files=400
mkdir "$work/many"
for ((i = 0; i < files; i++)); do echo "clean $i" >"$work/many/f$i"; done
control -T --create-task Run_Events --type ODS >/dev/null
control -T --set-settings Run_Events --del-path / --add-path "$work/many"
control -T --set-settings Run_Events ReportCleanObjects=Yes
for round in 1 2 3 4 5; do
  LANG=C "$tool" -T --start-task Run_Events -W >"$work/events" 2>"$work/control_err" ||
    fail "round $round: the run failed: $(cat "$work/control_err")"
  processed=$(types | grep -cx ObjectProcessed || true)
  [ "$processed" -eq "$files" ] || fail "round $round: $processed of $files ObjectProcessed events before the end"
  [ "$(types | tail -n 1)" = TaskStateChanged ] || fail "round $round: the run's end is not the last event"
  grep -qx "TaskState=Stopped" "$work/events" || fail "round $round: no Stopped"
done
# The database has numbered them in that order too: the last Stopped of the task has the highest id.
LANG=C "$tool" -E --query -n 0 --json >"$work/stored" 2>"$work/control_err" || fail "event query: $(cat "$work/control_err")"
python3 - "$work/stored" <<'EOF' || fail "the stored order: an ObjectProcessed event after the last Stopped"
import json, sys
events = json.load(open(sys.argv[1]))
events = events if isinstance(events, list) else next(v for v in events.values() if isinstance(v, list))
ids = lambda kind: [int(e["EventId"]) for e in events if e.get("EventType") == kind]
stopped = [int(e["EventId"]) for e in events if e.get("TaskState") == "Stopped" and e.get("TaskName") == "Run_Events"]
assert stopped and max(ids("ObjectProcessed")) < max(stopped), (max(ids("ObjectProcessed")), max(stopped))
EOF

# --- A removal that fails gives its copy up ---------------------------------------------------------
mkdir "$work/readonly"
mount -t tmpfs -o size=1m readonly "$work/readonly"
test_file >"$work/readonly/eicar.com"
mount -o remount,ro "$work/readonly"
control -T --create-task Read_Only --type ODS >/dev/null
control -T --set-settings Read_Only --del-path / --add-path "$work/readonly"
LANG=C "$tool" -T --start-task Read_Only -W >"$work/events" 2>"$work/control_err" ||
  fail "read-only: the run failed: $(cat "$work/control_err")"
got=$(types | grep -v TaskStateChanged | grep -v ODSProgressChanged | tr '\n' ' ')
[ "$got" = "ThreatDetected ObjectSavedToBackup ObjectRemovedFromBackup ObjectNotDisinfected " ] ||
  fail "read-only: the events $got"
[ -e "$work/readonly/eicar.com" ] || fail "read-only: the file is gone"
LANG=C "$tool" -B --query >"$work/backup" 2>&1 || true
! grep -q "FileName" "$work/backup" || fail "read-only: the backup holds a copy: $(cat "$work/backup")"

umount "$work/readonly"
stop_vorn
echo "scan run events e2e: all passed"
