#!/usr/bin/env bash
# Inside the sandbox: on-demand scan tasks over a scratch folder, created and run through the service's
# task manager by a small client admitted as the control tool. The test file is removed or left by the
# task's actions and excluded threats; an empty file and a pipe are never opened, a link to a test file
# outside the scope is not followed, and the walk does not cross into the kernel's file systems mounted
# in the scope. Each detection is published as events that the event storer gives back. A removed object
# is kept in the backup storage, which an administrator queries, restores from and empties; an auditor
# may only query it.
# Arguments: the product's installation root, the service's file name, the client program, the event
# query client.
set -euo pipefail

root=$1
vorn=$(find "$root" -type f -name "$2" -perm -u+x | head -n 1)
[ -n "$vorn" ] || { echo "FAIL: no $2 installed below $root" >&2; exit 1; }
client=$3
query=$4
tool=/opt/orvanel/vorn/bin/vorn-control
marker=/var/run/vorn.mrk
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true
      umount "$tool" "$work/remove/proc" "$work/remove/sys" 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# The test file, put together here so that no file of the repository holds it whole.
test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }

"$vorn" --disable-watchdog --trace-level Detailed >"$work/out" 2>"$work/err" &
service=$!
while [ ! -e "$marker" ]; do
  kill -0 "$service" 2>/dev/null || { cat "$work/err" >&2; fail "vorn ended before it was ready"; }
  sleep 0.05
done
# The client answers to the control tool's path, as the service admits only that program.
mount --bind "$client" "$tool"

# The threat events of a task as the event storer gives them back, one a line: type, danger level, then
# the fields. The query client takes the control tool's place for the call.
threat_events() {
  umount "$tool"
  mount --bind "$query" "$tool"
  "$tool" list --where TaskName = "s16:$1" 0 AND | awk -F'\t' '$1 == "event" && ($3 == 6 || $3 == 8 || $3 == 10)' |
    cut -f3,5,8-
  umount "$tool"
  mount --bind "$client" "$tool"
}

# The value of a field of an event line ("NAME=u:5" gives 5); empty when it has none.
field() { tr '\t' '\n' <<<"$2" | sed -n "s/^$1=[ut]://p" | head -n 1; }

# A detection of the test file, and the events that follow it, carry the content that events about the
# object share: the same in each.
check_threat_events() {
  local task=$1 folder=$2 second=$3 events detected followed name
  events=$(threat_events "$task")
  [ "$(wc -l <<<"$events")" = 2 ] || fail "$task: not two threat events: $events"
  detected=$(sed -n 1p <<<"$events")
  followed=$(sed -n 2p <<<"$events")
  [ "$(cut -f1,2 <<<"$detected")" = "$(printf '6\t0')" ] || fail "$task: not a critical ThreatDetected first: $events"
  [ "$(cut -f1 <<<"$followed")" = "$second" ] || fail "$task: not $second after the detection: $events"
  [ "$(field DetectName "$detected")" = Anti-Malware-Test-File ] || fail "$task: detect name: $detected"
  [ -n "$(field DetectType "$detected")" ] && [ -n "$(field DetectCertainty "$detected")" ] ||
    fail "$task: no detect type or certainty: $detected"
  [ "$(field DetectSource "$detected")" = 0 ] || fail "$task: detect source: $detected"
  local sha256 md5
  sha256=$(test_file | sha256sum | cut -d' ' -f1)
  md5=$(test_file | md5sum | cut -d' ' -f1)
  local -A expected=(
    [FileName]="$folder/eicar.com" [ObjectName]=0 [TaskName]="$task" [TaskType]=ODS [Md5Hash]="$md5"
    [Sha256Hash]="$sha256" [AccessUser]=root [AccessUserId]=0 [FileOwner]=root [FileOwnerId]=0
    [FileSize]="$(test_file | wc -c)"
    [UniqueFileId]="$(printf '%s%s' "$folder/eicar.com" "$sha256" | sha256sum | cut -d' ' -f1)"
  )
  for name in "${!expected[@]}"; do
    [ "$(field "$name" "$detected")" = "${expected[$name]}" ] || fail "$task: $name of the detection: $detected"
  done
  for name in "${!expected[@]}" TaskId RuntimeTaskId ObjectId; do
    [ -n "$(field "$name" "$detected")" ] || fail "$task: no $name: $detected"
    [ "$(field "$name" "$followed")" = "$(field "$name" "$detected")" ] || fail "$task: $name differs: $events"
  done
}

# Makes a scope folder with the test file and a clean file; prints its path.
scope() {
  local folder=$work/$1
  mkdir -p "$folder"
  test_file >"$folder/eicar.com"
  echo clean >"$folder/clean.txt"
  echo "$folder"
}

# --- Removed, with the statistics of the run ---------------------------------------------------------
folder=$(scope remove)
: >"$folder/empty"
mkfifo "$folder/pipe"
mkdir -p "$work/outside"
test_file >"$work/outside/eicar.com"
ln -s "$work/outside/eicar.com" "$folder/link"
mkdir "$folder/proc" "$folder/sys"
mount -t proc proc "$folder/proc"
mount -t sysfs sysfs "$folder/sys"
chmod 0640 "$folder/eicar.com"
"$tool" create Scan_Remove "$folder" 1 1 || fail "the task was not created"
out=$(timeout 120 "$tool" run Scan_Remove "$folder/empty" "$folder/pipe") || fail "the run failed: $out"
echo "$out"
grep -qx "scanned=2 detected=1 removed=1 skipped=0 errors=0" <<<"$out" || fail "statistics: $out"
grep -qx "opened $folder/empty: 0" <<<"$out" || fail "the empty file was opened"
grep -qx "opened $folder/pipe: 0" <<<"$out" || fail "the pipe was opened"
[ ! -e "$folder/eicar.com" ] || fail "the test file is still there"
[ -e "$folder/clean.txt" ] || fail "the clean file was removed"
[ -L "$folder/link" ] || fail "the link was removed"
[ -e "$work/outside/eicar.com" ] || fail "the file behind the link was removed"
umount "$folder/proc" "$folder/sys"
check_threat_events Scan_Remove "$folder" 8
# The exclusion question is traced for every object the walk hands over.
grep -qF "Path not excluded from scanning: $folder/clean.txt" /var/log/orvanel/vorn/vorn.*.log ||
  fail "the objects of the scan are not traced"
! grep -qE "from scanning: $folder/(proc|sys)/|magical: $folder/(proc|sys)/" /var/log/orvanel/vorn/vorn.*.log ||
  fail "the walk crossed into the kernel's file systems"

# --- The removed object in the backup storage ----------------------------------------------------------
[ "$(stat -c %a /var/opt/orvanel/vorn/common/objects-backup)" = 700 ] || fail "the backup folder is not root-only"
out=$("$tool" backup-query) || fail "backup query: $out"
grep -qx "id=[0-9]* size=$(test_file | wc -c) detect=Anti-Malware-Test-File file=$folder/eicar.com" <<<"$out" ||
  fail "backup query: $out"
id=$(sed -n 's/^id=\([0-9]*\) .*/\1/p' <<<"$out")
restore() { "$tool" backup-restore "$@" || true; }
[ "$(restore "$id" "$work/restored.com")" = result=0x00000000 ] || fail "the restore to a new path failed"
cmp -s <(test_file) "$work/restored.com" || fail "the restored bytes differ"
[ "$(stat -c %a "$work/restored.com")" = 640 ] || fail "the restored file lacks the saved mode"
echo plain >"$work/plain"
echo kept >"$work/target"
ln -s "$work/target" "$work/link"
[ "$(restore "$id" "$work/restored.com")" = result=0x80010105 ] || fail "an existing file was not refused"
[ "$(restore "$id" "$work/plain/x")" = result=0x80010103 ] || fail "a path through a file was not refused"
[ "$(restore "$id" "$work/link")" = result=0x80010105 ] || fail "a link was not refused"
[ "$(cat "$work/target")" = kept ] || fail "the link's target was written"
getent group vornaudit >/dev/null || groupadd vornaudit
id scan_auditor >/dev/null 2>&1 || useradd -M -G vornaudit scan_auditor
out=$(runuser -u scan_auditor -- "$tool" backup-query) || fail "the auditor's query failed: $out"
grep -q "^id=$id " <<<"$out" || fail "the auditor's query: $out"
[ "$(runuser -u scan_auditor -- "$tool" backup-restore "$id" || true)" = result=0x80000045 ] ||
  fail "the auditor could restore"
[ ! -e "$folder/eicar.com" ] || fail "the auditor's restore wrote the file"
[ "$(restore "$id")" = result=0x00000000 ] || fail "the restore to the original place failed"
cmp -s <(test_file) "$folder/eicar.com" || fail "the object is not back at its place"
rm "$folder/eicar.com"
[ "$("$tool" backup-remove-all)" = result=0x00000000 ] || fail "the backup was not emptied"
[ "$("$tool" backup-query)" = result=0x00000000 ] || fail "the backup still holds objects"

# --- Left as it is: its threat name is excluded, or both actions skip ---------------------------------
folder=$(scope excluded)
"$tool" create Scan_Excluded "$folder" 1 1 'Anti-Malware-*' || fail "the task was not created"
out=$(timeout 120 "$tool" run Scan_Excluded) || fail "the run failed: $out"
grep -qx "scanned=2 detected=0 removed=0 skipped=1 errors=0" <<<"$out" || fail "excluded threat: $out"
[ -e "$folder/eicar.com" ] || fail "the excluded threat was removed"
[ -z "$(threat_events Scan_Excluded)" ] || fail "the excluded threat was reported"

folder=$(scope skipped)
"$tool" create Scan_Skipped "$folder" 3 3 || fail "the task was not created"
out=$(timeout 120 "$tool" run Scan_Skipped) || fail "the run failed: $out"
grep -qx "scanned=2 detected=1 removed=0 skipped=1 errors=0" <<<"$out" || fail "both actions skip: $out"
[ -e "$folder/eicar.com" ] || fail "the skipped threat was removed"
out=$("$tool" threats) || fail "the current threats: $out"
grep -qx "threat $folder/eicar.com Untreated" <<<"$out" || fail "the skipped threat is not current: $out"
check_threat_events Scan_Skipped "$folder" 10

# --- One-off file scans ----------------------------------------------------------------------------
# A user's scan has the user's rights: it cannot open a folder of root's and leaves the file.
folder=$(scope one-off)
getent group vornuser >/dev/null || groupadd vornuser
id scan_user >/dev/null 2>&1 || useradd -M -G vornuser scan_user
out=$(runuser -u scan_user -- "$tool" scan-file "$folder" || true)
[ "$out" = "scanned=0 detected=0 removed=0 skipped=0 errors=1" ] || fail "a user's one-off scan: $out"
[ -e "$folder/eicar.com" ] || fail "a user's one-off scan removed the test file"
out=$(timeout 120 "$tool" scan-file "$folder") || fail "the one-off scan failed: $out"
grep -qx "scanned=2 detected=1 removed=1 skipped=0 errors=0" <<<"$out" || fail "one-off scan: $out"
[ ! -e "$folder/eicar.com" ] || fail "the one-off scan left the test file"

umount "$tool"
kill -TERM "$service"
wait "$service" || fail "vorn did not stop cleanly"
service=
echo "scan e2e: all passed"
