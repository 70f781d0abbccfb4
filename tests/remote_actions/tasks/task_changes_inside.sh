#!/usr/bin/env bash
# Task creation, deletion, suspension and resumption end to end, inside the sandbox: the service
# started, tasks created from defaults and from settings files with vorn-control, a scan over a large
# scratch tree suspended and resumed, tasks deleted, and the refusals with their texts and exit codes.
set -uo pipefail

work=$(mktemp -d /var/opt/task_changes.XXXXXX)
source "$(dirname "$0")/service.sh"
start_service "$work/service.log"

# The state of the task as the tool shows it in JSON ("" when there is none).
state_of() {
  LANG=C "$tool" -T --get-task-state "$1" --json 2>/dev/null | sed -n 's/.*"State" : "\(.*\)".*/\1/p'
}

# Waits up to 60 s until the task shows the state.
wait_for_state() {
  for _ in $(seq 600); do
    [ "$(state_of "$1")" == "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

task_count() {
  LANG=C "$tool" -T --get-task-list | sed -n 's/^Number of tasks: //p'
}

# Creation from the defaults of each type that can be created.
declare -A ids
for type in ODS Update Rollback ODFIM ContainerScan InventoryScan; do
  name=My$type
  [ "$type" == ODS ] && name=MyScan
  run -T --create-task "$name" --type "$type"
  id=$(sed -n 's/^The task has been created (task ID: \([0-9]*\))$/\1/p' <<<"$out")
  [ "$status" -eq 0 ] && [ -n "$id" ] && [ -z "$err" ] || fail "create $type: exit $status, '$out', '$err'"
  ids[$name]=$id
  grep -q "^Name: $name\$" <<<"$(LANG=C "$tool" -T --get-task-list)" || fail "create $type: not in the list"
  [ "$(state_of "$name")" == Stopped ] || fail "create $type: state '$(state_of "$name")'"
done
run -T --get-task-state MyScan
[[ "$out" == *"Type   : ODS"* ]] || fail "MyScan: '$out'"

run -T --create-task MyScan --type ODS
expect "same name" 65 "" "Task error: Task 'MyScan' (task ID: ${ids[MyScan]}) already exists"
before=$(task_count)
run -T --create-task Lower --type ods
expect "lower-case type" 65 "" "Task error: Unknown task type 'ods'"
run -T --create-task Resident --type OAS
expect "resident type" 65 "" "Task error: Task with type 'OAS' cannot be created"
[ "$(task_count)" == "$before" ] || fail "refused creations changed the task list: $(task_count), was $before"

# Settings files: checked and read by the tool, checked again by the service.
mkdir "$work/folder"
printf 'TimeLimit=30\n' >"$work/good.ini"
ln -s "$work/good.ini" "$work/link.ini"
for file in missing.ini folder link.ini; do
  run -T --create-task FromFile --type ODS --file "$file"
  expect "file $file" 2 "" "Settings error: File does not exist"
done
printf 'Bogus=1\nTimeLimit=30\n' >"$work/keys.ini"
run -T --create-task BadKeys --type ODS --file keys.ini
expect "unknown key" 2 "" "Settings error: Unsupported setting 'Bogus'"
run -T --create-task AsJson --type ODS --file good.ini --json
expect "ini as JSON" 2 "" "Settings error: Could not read settings from file 'good.ini'"
printf 'TimeLimit=10000\n' >"$work/slow.ini"
run -T --create-task TooSlow --type ODS --file "$work/slow.ini"
expect "out of range" 2 "" "Settings error: Maximum scan time must not exceed '9999'"
for name in FromFile BadKeys AsJson TooSlow; do
  [ -z "$(state_of "$name")" ] || fail "$name was created"
done

# A JSON scan scope replaces the default one: a scan of four files reports them a quarter each.
mkdir -p "$work/small"
for file in a b c d; do echo "$file" >"$work/small/$file"; done
cat >"$work/small.json" <<JSON
{ "ScanScope": [ { "Path": "$work/small", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] }
JSON
run -T --create-task SmallScan --type ODS --file small.json --json
[ "$status" -eq 0 ] || fail "JSON scope: exit $status, '$err'"
run -T --start-task SmallScan --progress
[ "$status" -eq 0 ] || fail "small scan: exit $status, '$err'"
progress=$(tr '\r' '\n' <<<"$out" | sed -n 's/^\[[#-]*\] *\([0-9]*\)%$/\1/p' | uniq | tr '\n' ' ')
[ "$progress" == "0 25 50 75 99 100 " ] || fail "small scan: progress '$progress': $(cat -A <<<"$out")"

# Suspension and resumption of a scan over a large tree, which takes long enough to be caught running.
python3 - "$work/large" <<'PY'
import os, sys
root = sys.argv[1]
# Empty files: the scan opens and reads each, and the tree costs inodes only.
for d in range(150):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder)
    for f in range(1000):
        open(os.path.join(folder, "f%04d" % f), "w").close()
PY
printf '{ "ScanScope": [ { "Path": "%s", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] }\n' "$work/large" >"$work/large.json"
run -T --create-task LargeScan --type ODS --file large.json --json
[ "$status" -eq 0 ] || fail "large scope: exit $status, '$err'"
run -T --start-task LargeScan
expect "start" 0 "Task has been started" ""
run -T --suspend-task LargeScan
expect "suspend" 0 "Task has been scheduled for suspending" ""
wait_for_state LargeScan Suspended || fail "suspend: state '$(state_of LargeScan)'"
run -T --resume-task LargeScan
expect "resume" 0 "Task has been scheduled for resuming" ""
run -T --resume-task LargeScan
expect "resume again" 70 "" "Task error: Cannot resume a task that was not suspended"
run -T --delete-task LargeScan
expect "delete running" 70 "" "Task error: only stopped tasks can be deleted"
run -T --stop-task LargeScan
expect "stop" 0 "Task stopped" ""
run -T --suspend-task LargeScan
expect "suspend stopped" 70 "" "Task error: Task is not running"
run -T --suspend-task Firewall_Management
expect "suspend resident" 65 "" "Task error: only Update, Rollback, ODS, and CAS tasks can be suspended"
run -T --suspend-task nosuch
expect "suspend unknown" 1 "" "Invalid task ID: Task not found: 'nosuch'"

# Deletion.
run -T --delete-task MyScan
expect "delete" 0 "" ""
[ -z "$(state_of MyScan)" ] || fail "delete: MyScan is still there"
run -T --delete-task "${ids[MyUpdate]}"
expect "delete by id" 0 "" ""
run -T --delete-task Scan_My_Computer
expect "delete built-in" 65 "" "Task error: System tasks cannot be deleted"
run -T --delete-task nosuch
expect "delete unknown" 1 "" "Invalid task ID: Task not found: 'nosuch'"

# A name, a type or a setting that would drive the terminal is shown with its controls escaped.
run -T --get-task-state $'Scan\033[31mRED\a'
expect "name with controls" 1 "" "Invalid task ID: Task not found: 'Scan\\x1b[31mRED\\a'"
run -T --create-task Colour --type $'O\033[2JDS'
expect "type with controls" 65 "" "Task error: Unknown task type 'O\\x1b[2JDS'"
printf 'TimeLimit=a\033]0;title\a\n' >"$work/controls.ini"
run -T --create-task Colour --type ODS --file controls.ini
expect "setting with controls" 2 "" "Settings error: Invalid value 'a\\x1b]0;title\\a' for 'TimeLimit'"

# Only administrators create tasks.
getent group vornaudit >/dev/null || groupadd vornaudit
id changes_auditor >/dev/null 2>&1 || useradd -M -G vornaudit changes_auditor
out=$(cd / && LANG=C runuser -u changes_auditor -- "$tool" -T --create-task Audited --type ODS 2>"$work/err")
status=$?
err=$(cat "$work/err")
expect "auditor" 65 "" "Forbidden command: you do not have enough rights to execute '--create-task' command"
[ -z "$(state_of Audited)" ] || fail "auditor: the task was created"

[ "$failures" -eq 0 ] && echo "task changes: all passed"
exit $(( failures > 0 ))
