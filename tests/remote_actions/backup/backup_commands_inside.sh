#!/usr/bin/env bash
# The backup storage commands end to end, inside the sandbox: a scan task removes the test file, which
# the storage keeps; vorn-control lists it as text and JSON, restores it to a new path and to its
# original place, refuses the restores it must refuse, and empties the storage. An auditor may only
# list it, a plain user not even that.
set -uo pipefail

source "$(dirname "$0")/../../control/parser/commands.sh"
work=$(mktemp -d /var/opt/backup_commands.XXXXXX)
start_service "$work/service.log"

# Runs the tool; sets $out and $status.
run() {
  out=$(LANG=C "$tool" "$@" 2>&1)
  status=$?
}

# The test file, put together here so that no file of the repository holds it whole.
test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }

empty="No files in Storage for this query"
answers 65 "$empty" "" -- -B --query
answers 65 "$empty" "" -- -B --query --json

# The scan removes the test file and keeps it in the storage.
mkdir -p "$work/scope"
test_file >"$work/scope/eicar.com"
cat >"$work/scope.json" <<JSON
{ "ScanScope": [ { "Path": "$work/scope", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] }
JSON
run -T --create-task BackupScan --type ODS --file "$work/scope.json" --json
[ "$status" -eq 0 ] || fail "the scan task: exit $status, '$out'"
run -T --start-task BackupScan -W
[ "$status" -eq 0 ] || fail "the scan: exit $status, '$out'"
[ ! -e "$work/scope/eicar.com" ] || { fail "the scan left the test file"; exit 1; }

size=$(test_file | wc -c)
run -B --query
[ "$status" -eq 0 ] || fail "query: exit $status, '$out'"
id=$(sed -n 's/^ObjectId: \([0-9]*\)$/\1/p' <<<"$out")
[ -n "$id" ] || { fail "query: no ObjectId line in '$out'"; exit 1; }
for field in "FileName *: $work/scope/eicar.com" "DangerLevel *: [A-Za-z]+" "DetectType *: [A-Za-z]+" \
  "DetectName *: [^ ]+" "CompoundObject *: No" "AddTime *: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}" \
  "FileSize *: $size"; do
  grep -qE "^    $field\$" <<<"$out" || fail "query: no '$field' line in '$out'"
done
name=$(sed -n 's/^    DetectName *: \(.*\)$/\1/p' <<<"$out")

run -B --query --json
[ "$status" -eq 0 ] || fail "JSON query: exit $status, '$out'"
members=$(python3 -c 'import json, sys; items = json.load(sys.stdin); print(len(items), *items[0].keys())' <<<"$out")
[ "$members" == "1 AddTime CompoundObject DangerLevel DetectName DetectType FileName FileSize" ] ||
  fail "JSON query: '$members' in '$out'"
[[ "$out" == *"\"FileSize\" : \"$size\""* ]] || fail "JSON query: '$out'"

run -B --query "DetectName like '%${name:2:6}%'" -n 1
[ "$status" -eq 0 ] && grep -qx "ObjectId: $id" <<<"$out" || fail "like filter: exit $status, '$out'"
answers 65 "$empty" "" -- -B --query "DetectName == 'nothing'"
answers 65 "$empty" "" -- -B --query "DetectName == 'nothing'" --json

# Restores to a given path and their refusals; a refusal of the storage is the command's answer, on
# standard output.
answers 0 "" "" -- -B --restore "$id" --file "$work/back.bin"
cmp -s <(test_file) "$work/back.bin" || fail "restore: the bytes differ"
answers 65 "Cannot restore. File already exists." "" -- -B --restore "$id" --file "$work/back.bin"
answers 65 "Cannot restore. Check whether directory exists, or choose another directory." "" \
  -- -B --restore "$id" --file "$work/back.bin/x"
expect 1 "Invalid path to file: '$work/scope'" -- -B --restore "$id" --file "$work/scope"
answers 65 "Storage has no object with ID 999" "" -- -B --restore 999
refused "Invalid value '-5' for '--restore' option. Value must be positive and less than '18446744073709551615'" \
  -- -B --restore -5

# The roles: an auditor lists only, a plain user not even that.
getent group vornaudit >/dev/null || groupadd vornaudit
getent group vornuser >/dev/null || groupadd vornuser
id backup_auditor >/dev/null 2>&1 || useradd -M -G vornaudit backup_auditor
id backup_user >/dev/null 2>&1 || useradd -M -G vornuser backup_user
out=$(LANG=C runuser -u backup_auditor -- "$tool" -B --query 2>&1)
grep -qx "ObjectId: $id" <<<"$out" || fail "the auditor's query: '$out'"
forbidden="Forbidden command: you do not have enough rights to execute"
answers_as backup_auditor 65 "" "$forbidden '--restore' command" -- -B --restore "$id"
answers_as backup_auditor 65 "" "$forbidden '--mass-remove' command" -- -B --mass-remove
answers_as backup_user 65 "" "$forbidden '--query' command" -- -B --query
[ ! -e "$work/scope/eicar.com" ] || fail "a refused restore wrote the file"

# Back at its original place, then the storage emptied.
answers 0 "" "" -- -B --restore "$id"
cmp -s <(test_file) "$work/scope/eicar.com" || fail "the object is not back at its place"
answers 0 "" "" -- -B --mass-remove --query 'FileSize > 0'
answers 65 "$empty" "" -- -B --query
refused "Unknown argument: '--q'" -- -B --mass-remove --q

[ "$failures" -eq 0 ] || exit 1
echo "backup commands: all passed"
