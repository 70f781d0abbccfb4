#!/usr/bin/env bash
# Inside the sandbox: on-demand scan tasks over a scratch folder, created and run through the service's
# task manager by a small client admitted as the control tool. The test file is removed or left by the
# task's actions and excluded threats; an empty file and a pipe are never opened, a link to a test file
# outside the scope is not followed, and the walk does not cross into the kernel's file systems mounted
# in the scope.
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

umount "$tool"
kill -TERM "$service"
wait "$service" || fail "vorn did not stop cleanly"
service=
echo "scan e2e: all passed"
