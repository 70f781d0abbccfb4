#!/usr/bin/env bash
# The file and container scans end to end, inside the sandbox: the refusals that come before anything
# reaches the service, an auditor refused by the service, and a container scan that the platform
# refuses.
set -uo pipefail

work=$(mktemp -d /var/opt/scans.XXXXXX)
source "$(dirname "$0")/../tasks/service.sh"
start_service "$work/service.log"

task_count() {
  LANG=C "$tool" -T --get-task-list | sed -n 's/^Number of tasks: //p'
}

mkdir -p "$work/clean"
echo clean >"$work/clean/clean.txt"

# Refused before the service is asked: no task is made.
before=$(task_count)
run -T --scan-file clean --action Bogus
expect "bogus action" 2 "" "Settings error: Unknown '--action' option 'Bogus'"
run -T --scan-file clean missing
expect "missing path" 1 "" "Invalid path to file: '$work/missing'"
paths=()
for _ in $(seq 100); do paths+=(clean); done
run -T --scan-file "${paths[@]}"
expect "100 paths" 1 "" "Invalid syntax: Invalid arguments. Number of paths must be less than 100"
run -T --scan-file
expect "no path" 1 "" "Invalid syntax: Incorrect number of arguments"
[ "$(task_count)" == "$before" ] || fail "the refused scans left tasks: $(task_count), was $before"

getent group vornaudit >/dev/null || groupadd vornaudit
id scan_auditor >/dev/null 2>&1 || useradd -M -G vornaudit scan_auditor
out=$(cd / && LANG=C runuser -u scan_auditor -- "$tool" -T --scan-file / 2>"$work/err")
status=$?
err=$(cat "$work/err")
expect "auditor" 65 "" "Forbidden command: you do not have enough rights to execute '--scan-file' command"

run -T --scan-container web:latest
[ "$status" -ne 0 ] || fail "container: exit 0"
[[ "$err" == "Error: Could not create task: "* ]] || fail "container: '$err'"

exit $((failures > 0))
