#!/usr/bin/env bash
# Inside the sandbox: on-demand scan tasks over a scratch folder, created and run through the service's
# task manager by a small client admitted as the control tool. The test file is removed or left by the
# task's actions and excluded threats; an empty file and a pipe are never opened, a link to a test file
# outside the scope is not followed, and the walk does not cross into the kernel's file systems mounted
# in the scope. A removed object is kept in the backup storage, which an administrator queries, restores
# from and empties; an auditor may only query it.
# Arguments: the product's installation root, the service's file name, the client program.
set -euo pipefail

root=$1
vorn=$(find "$root" -type f -name "$2" -perm -u+x | head -n 1)
[ -n "$vorn" ] || { echo "FAIL: no $2 installed below $root" >&2; exit 1; }
client=$3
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

folder=$(scope skipped)
"$tool" create Scan_Skipped "$folder" 3 3 || fail "the task was not created"
out=$(timeout 120 "$tool" run Scan_Skipped) || fail "the run failed: $out"
grep -qx "scanned=2 detected=1 removed=0 skipped=1 errors=0" <<<"$out" || fail "both actions skip: $out"
[ -e "$folder/eicar.com" ] || fail "the skipped threat was removed"
out=$("$tool" threats) || fail "the current threats: $out"
grep -qx "threat $folder/eicar.com Untreated" <<<"$out" || fail "the skipped threat is not current: $out"

# --- One-off file scans ----------------------------------------------------------------------------
# A user's scan would read and remove with the service's rights: it is refused and leaves the file.
folder=$(scope one-off)
getent group vornuser >/dev/null || groupadd vornuser
id scan_user >/dev/null 2>&1 || useradd -M -G vornuser scan_user
out=$(runuser -u scan_user -- "$tool" scan-file "$folder" || true)
[ "$out" = result=0x80000045 ] || fail "a user's one-off scan: $out"
[ -e "$folder/eicar.com" ] || fail "a user's one-off scan removed the test file"
out=$(timeout 120 "$tool" scan-file "$folder") || fail "the one-off scan failed: $out"
grep -qx "scanned=2 detected=1 removed=1 skipped=0 errors=0" <<<"$out" || fail "one-off scan: $out"
[ ! -e "$folder/eicar.com" ] || fail "the one-off scan left the test file"

umount "$tool"
kill -TERM "$service"
wait "$service" || fail "vorn did not stop cleanly"
service=
echo "scan e2e: all passed"
