#!/usr/bin/env bash
# File_Threat_Protection end to end, inside the sandbox: with the task started, an open of the test file
# fails for root and for a user in no product group, the file goes to the backup storage and its events
# tell of the on-access task, the opener and its user, live and stored; clean files open; an excluded
# path, an excluded threat, an exclusion mask set while the task runs and a program trusted in its scope
# are let through; the file stays, blocked, with Block as the action; suspending and stopping the task
# let the test file be read again. Every open has a time limit: a hang fails the test, never the machine.
set -uo pipefail

work=$(mktemp -d /var/opt/on_access.XXXXXX)
chmod 755 "$work"
source "$(dirname "$0")/../../remote_actions/tasks/service.sh"
mkdir -p /var/opt/orvanel/vorn/common
printf '[General]\nUseFanotify=yes\n' >/var/opt/orvanel/vorn/common/vorn.ini
start_service "$work/service.log"

test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }
id oas_reader >/dev/null 2>&1 || useradd -M oas_reader

# opens <name> <expected status of cat> <file> [runuser user]: cat of the file within 10 s.
opens() {
  local name=$1 expected=$2 file=$3 user=${4:-} output status
  if [ -n "$user" ]; then
    output=$(timeout 10 runuser -u "$user" -- cat "$file" 2>&1)
  else
    output=$(timeout 10 cat "$file" 2>&1)
  fi
  status=$?
  [ "$status" -ne 124 ] || { fail "$name: the open of $file hung"; return; }
  if [ "$expected" -eq 0 ]; then
    [ "$status" -eq 0 ] || fail "$name: cat $file: $status '$output'"
  else
    [ "$status" -ne 0 ] && [[ "$output" == *"Operation not permitted"* ]] ||
      fail "$name: cat $file: $status '$output', expected Operation not permitted"
  fi
}

run -T --start-task File_Threat_Protection
expect "start" 0 "Task has been started" ""
run -T --get-task-state File_Threat_Protection
[[ "$out" == *"State  : Started"* ]] || fail "state after the start: '$out'"

"$tool" -W --query >"$work/live" 2>&1 &
waiter=$!
sleep 1

echo clean >"$work/clean.txt"
opens "clean" 0 "$work/clean.txt" oas_reader
opens "clean again" 0 "$work/clean.txt"
test_file >"$work/by_user.com"
chmod 644 "$work/by_user.com"
opens "user" 1 "$work/by_user.com" oas_reader
test_file >"$work/by_root.com"
opens "root" 1 "$work/by_root.com"
# The opener is answered first, the file handled after.
for file in by_user.com by_root.com; do
  for _ in $(seq 50); do [ -e "$work/$file" ] || break; sleep 0.1; done
  [ ! -e "$work/$file" ] || fail "the detected $file is still there"
done
run -B --query
for file in by_user.com by_root.com; do
  grep -qx "    FileName *: $work/$file" <<<"$out" || fail "backup: no $file in '$out'"
done

# The stored events of the detection by the user: the task, the opener and its user.
run -E --query EventType == 6 and FileName == "$work/by_user.com"
for field in "TaskType=OAS" "TaskName=File_Threat_Protection" "TaskId=1" "AccessUser=oas_reader" \
             "AccessUserId=$(id -u oas_reader)"; do
  grep -qx "$field" <<<"$out" || fail "ThreatDetected: no $field in '$out' ($err)"
done
grep -q "^AccessProcessId=[1-9]" <<<"$out" || fail "ThreatDetected: no accessing process in '$out'"
for type in 98 17 8; do  # AccessBlocked, ObjectSavedToBackup, ObjectDeleted
  run -E --query EventType == "$type" and FileName == "$work/by_root.com"
  grep -qx "TaskType=OAS" <<<"$out" || fail "$type: not stored with the on-access task: '$out' ($err)"
done
sleep 1
kill "$waiter" 2>/dev/null
wait "$waiter" 2>/dev/null
grep -qx "EventType=ThreatDetected" "$work/live" || fail "-W --query showed no ThreatDetected: $(cat "$work/live")"

# What the settings leave out is let through: a path excluded, a threat excluded, a program trusted in
# its scope (and only there), an exclusion mask, each taking effect at the next open.
mkdir -p "$work/excluded" "$work/trusted"
test_file >"$work/excluded/a.com"
test_file >"$work/trusted/a.com"
test_file >"$work/masked.skip"
run -T --set-settings File_Threat_Protection "ExcludedFromScanScope.item_0000.Path=$work/excluded" \
    "ExcludedFromScanScope.item_0000.UseScanArea=Yes" "ExcludedFromScanScope.item_0000.AreaMask.item_0000=*" \
    "TrustedPrograms.item_0000.ProgramPath=/usr/bin/tail" "TrustedPrograms.item_0000.Path=$work/trusted" \
    "TrustedPrograms.item_0000.AreaMask.item_0000=*"
[ "$status" -eq 0 ] || fail "set the exclusion and the trusted program: $status '$out' '$err'"
opens "excluded path" 0 "$work/excluded/a.com"
timeout 10 tail -c 1 "$work/trusted/a.com" >/dev/null 2>&1 || fail "the trusted program was refused in its scope"
opens "trusted program, other program" 1 "$work/trusted/a.com"
test_file >"$work/outside.com"
timeout 10 tail -c 1 "$work/outside.com" >/dev/null 2>&1 && fail "the trusted program read the test file outside its scope"
opens "mask not set yet" 1 "$work/masked.skip"
# A detected file is refused even to a writer: it is put in place anew.
for _ in $(seq 50); do [ -e "$work/masked.skip" ] || break; sleep 0.1; done
rm -f "$work/masked.skip"
test_file >"$work/masked.skip"
run -T --set-settings File_Threat_Protection UseExcludeMasks=Yes "ExcludeMasks.item_0000=*.skip"
[ "$status" -eq 0 ] || fail "set the exclusion mask: $status '$out' '$err'"
opens "exclusion mask" 0 "$work/masked.skip"
run -T --set-settings File_Threat_Protection UseExcludeThreats=Yes "ExcludeThreats.item_0000=Anti-Malware-*"
[ "$status" -eq 0 ] || fail "set the excluded threat: $status '$out' '$err'"
test_file >"$work/threat.com"
opens "excluded threat" 0 "$work/threat.com"
run -T --set-settings File_Threat_Protection UseExcludeThreats=No FirstAction=Block
[ "$status" -eq 0 ] || fail "set Block: $status '$out' '$err'"
opens "blocked" 1 "$work/threat.com"
[ -e "$work/threat.com" ] || fail "Block removed the file"

# A clean file opened (and so marked clean) is scanned anew once the signature lists change.
printf 'ZZSIGNEDZZ payload\n' >"$work/later.bin"
opens "not a threat yet" 0 "$work/later.bin"
bases=/var/opt/orvanel/vorn/private/bases
mkdir -p "$bases"
printf 'vorn-signatures 1\nTest.Later.A Malware 0 5a5a5349474e45445a5a\n' >"$bases/.later.tmp"
chmod 644 "$bases/.later.tmp"
mv "$bases/.later.tmp" "$bases/later.sig"
for _ in $(seq 50); do
  timeout 10 cat "$work/later.bin" >/dev/null 2>&1 || break
  sleep 0.1
done
opens "threat of the new list" 1 "$work/later.bin"

# Suspended, then stopped, the task intercepts nothing.
# changes <command> <state>: the task reaches the state within 5 s of the command.
changes() {
  run -T "$1" File_Threat_Protection
  [ "$status" -eq 0 ] || fail "$1: $status '$out' '$err'"
  for _ in $(seq 50); do
    run -T --get-task-state File_Threat_Protection
    [[ "$out" == *"State  : $2"* ]] && return
    sleep 0.1
  done
  fail "$1: not $2 but '$out'"
}
changes --suspend-task Suspended
opens "suspended" 0 "$work/threat.com"
changes --resume-task Started
opens "resumed" 1 "$work/threat.com"
run -T --stop-task File_Threat_Protection
expect "stop" 0 "Task stopped" ""
opens "stopped" 0 "$work/threat.com"
run -S --app-info
grep -q "^File Threat Protection: *Available and stopped$" <<<"$out" || fail "app-info after the stop: '$out'"

[ "$failures" -eq 0 ] || { cat "$work/service.log" >&2; exit 1; }
echo "on-access: all checks passed"
