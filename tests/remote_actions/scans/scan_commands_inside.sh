#!/usr/bin/env bash
# The file and container scans end to end, inside the sandbox: the refusals that come before anything
# reaches the service, an auditor refused by the service, file scans that remove the test file into the
# backup storage, find nothing or leave what they find, and a container scan that the platform refuses.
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

# The test file, put together here so that no file of the repository holds it whole.
test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }

# scanned <name> <exit status> <detected> <moved to storage> <removed>: the last scan ended with that
# status, nothing on standard error, and its statistics table has those rows.
scanned() {
  local table=${out//$'\r'/} row
  [ "$status" -eq "$2" ] && [ -z "$err" ] || fail "$1: exit $status, expected $2 (stderr '$err')"
  for row in "Total detected objects *: $3" "Moved to Storage *: $4" "Removed objects *: $5"; do
    grep -qx "$row" <<<"$table" || fail "$1: no '$row' row in '$out'"
  done
}

for folder in infected skipped y/z; do
  mkdir -p "$work/$folder"
  test_file >"$work/$folder/eicar.com"
done

run -T --scan-file infected
scanned "infected" 72 1 1 1
[ ! -e "$work/infected/eicar.com" ] || fail "infected: the test file is still there"
run -T --scan-file clean
scanned "clean" 0 0 0 0
[ -e "$work/clean/clean.txt" ] || fail "clean: the clean file is gone"
run -T --scan-file skipped --action Skip
scanned "--action Skip" 72 1 0 0
[ -e "$work/skipped/eicar.com" ] || fail "--action Skip: the test file is gone"
# The path is made absolute and normal before it is scanned: the backup names the file by that path.
run -T --scan-file ./x/../y//z/
scanned "./x/../y//z/" 72 1 1 1
[ ! -e "$work/y/z/eicar.com" ] || fail "./x/../y//z/: the test file is still there"

run -B --query
[ "$status" -eq 0 ] || fail "backup query: exit $status, '$out' '$err'"
for file in "$work/infected/eicar.com" "$work/y/z/eicar.com"; do
  grep -qx "    FileName *: $file" <<<"$out" || fail "backup query: no $file in '$out'"
done
[ "$(grep -c "^    FileName" <<<"$out")" -eq 2 ] || fail "backup query: not the two removed files: '$out'"

run -T --scan-container web:latest
[ "$status" -ne 0 ] || fail "container: exit 0"
[[ "$err" == "Error: Could not create task: "* ]] || fail "container: '$err'"

exit $((failures > 0))
