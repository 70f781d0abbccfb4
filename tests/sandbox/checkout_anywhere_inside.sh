#!/usr/bin/env bash
# Inside the sandbox, run from the checkout itself: the checkout and its build are there, read-only,
# the build was installed, and /tmp is still the sandbox's own (a host file beside the checkout is
# not seen).
set -euo pipefail
checkout=$1 build=$2 host_scratch=$3 layout=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$build/CMakeCache.txt" ] || fail "the build is hidden"
[ -x "$checkout/scripts/sandbox" ] || fail "the checkout is hidden"
case "$build" in
  /var/tmp/*) [ "$(cat "$build-v2/second")" = second ] || fail "the build beside the build is hidden" ;;
esac
! touch "$checkout/probe" "$build/probe" 2>/dev/null || fail "the checkout or the build is writable"
[ ! -e "$host_scratch" ] || fail "the host's /tmp is seen"
touch /tmp/scratch /var/tmp/scratch || fail "the scratch folders are not writable"
case "$layout" in
  *--package*) [ -f /var/opt/orvanel/vorn/install_9.8.7/var/opt/orvanel/vorn/common/shipped ] ||
                 fail "no package tree" ;;
esac
[ "$(cat /var/opt/orvanel/vorn/common/shipped)" = shipped ] || fail "the build was not installed"
case "$layout" in
  *--stand-ins*) [ "$(stat -c %F /run/stand-ins)" = directory ] || fail "no stand-ins" ;;
esac
for fd in /proc/self/fd/*; do
  case "$(readlink "$fd")" in "$checkout" | "$build") fail "a held descriptor leaked: $fd" ;; esac
done
