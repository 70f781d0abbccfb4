#!/usr/bin/env bash
# Inside the sandbox: the installed service cleans up what an earlier run left below the container scan
# directory when it starts. Arguments: the product's installation root and the service's file name.
set -euo pipefail

root=$1
vorn=$(find "$root" -type f -name "$2" -perm -u+x | head -n 1)
[ -n "$vorn" ] || { echo "FAIL: no $2 installed below $root" >&2; exit 1; }
scan=/var/opt/orvanel/vorn/private/scan-containers
marker=/var/run/vorn.mrk
traces=/var/log/orvanel/vorn
elsewhere=/var/opt/elsewhere
signature='result_t qel::tools::CleanupContainersScanDirectory(ozu::ITracer*)'
work=$(mktemp -d)
trap '[ -z "${busy:-}" ] || kill "$busy" 2>/dev/null || true
      [ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true
      rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
trace() { cat "$traces"/vorn.*.log; }
# A line of the given level tag whose message is exactly the text.
expect_traced() {
  trace | cut -f3- | grep -xF -- "$1	$2" >/dev/null || { trace >&2; fail "no $1 trace \"$2\""; }
}
mounted() { findmnt -rn -o TARGET | grep -xF -- "$1" >/dev/null; }

# Starts the service and waits, without a deadline of its own (ctest has one), until it is ready.
run_service() {
  rm -f "$traces"/vorn.*.log
  "$vorn" --disable-watchdog --trace-level Detailed >"$work/out" 2>"$work/err" &
  service=$!
  while [ ! -e "$marker" ]; do
    kill -0 "$service" 2>/dev/null || { cat "$work/err" >&2; fail "vorn ended before it was ready"; }
    sleep 0.05
  done
  grep -qxF "Running!" "$work/out" || fail "no Running! on standard output"
  kill -TERM "$service"
  wait "$service" || fail "vorn did not stop cleanly"
  service=
}

# --- Leftovers of an earlier run --------------------------------------------------------------------
mkdir -p "$scan"/s1/c1 "$scan"/s2/c2 "$scan"/s3/c3/m "$scan"/s5 "$elsewhere"
mount -t tmpfs leftover "$scan"/s1/c1
echo image >"$scan"/s1/c1/file
mount -t tmpfs leftover "$scan"/s2/c2
(cd "$scan"/s2/c2 && exec sleep 600) &
busy=$!
mount -t tmpfs leftover "$scan"/s3/c3/m
echo below >"$scan"/s3/c3/m/file
echo file >"$scan"/s4
mount -t tmpfs elsewhere "$elsewhere"
echo kept >"$elsewhere"/file
ln -s "$elsewhere" "$scan"/s5/c5

run_service
expect_traced INF "Cleaning containers scan directory ..."

# An idle mount is unmounted and removed, and its emptied session goes.
! mounted "$scan"/s1/c1 || fail "s1/c1 is still mounted"
[ ! -e "$scan"/s1 ] || fail "s1 was not removed"
expect_traced DBG "$signature: orphan directory found: $scan/s1/c1"
expect_traced DBG "$scan/s1/c1 unmounted successfully"
expect_traced DBG "$signature: $scan/s1/c1 has been removed"

# A busy one stays.
mounted "$scan"/s2/c2 || fail "the busy s2/c2 was unmounted"
expect_traced ERR "$signature: failed to unmount $scan/s2/c2: Device or resource busy"

# A plain directory with a mount below it keeps the mount and what it holds.
mounted "$scan"/s3/c3/m || fail "the mount below s3/c3 is gone"
[ "$(cat "$scan"/s3/c3/m/file)" = below ] || fail "the file below s3/c3 changed"
expect_traced ERR "$signature: failed to remove $scan/s3/c3: Device or resource busy"

# A file is no session directory; a link is neither entered nor unmounted.
[ -f "$scan"/s4 ] || fail "the file s4 was removed"
expect_traced WRN "Unexpected: $scan/s4 is not a directory"
[ -L "$scan"/s5/c5 ] || fail "the link s5/c5 was removed"
mounted "$elsewhere" || fail "the link's target was unmounted"
[ "$(cat "$elsewhere"/file)" = kept ] || fail "the link's target changed"
expect_traced WRN "Unexpected: $scan/s5/c5 is not a directory"

# --- A scan directory that cannot be walked ends the clean-up, not the service -----------------------
kill "$busy"
wait "$busy" 2>/dev/null || true
busy=
umount "$scan"/s2/c2 "$scan"/s3/c3/m
rm -rf "$scan"
echo "not a directory" >"$scan"
run_service
trace | cut -f3- | grep "^ERR	Failed to cleanup containers scan directory: " >/dev/null ||
  { trace >&2; fail "no trace of the failed clean-up"; }
echo "container clean-up ok"
