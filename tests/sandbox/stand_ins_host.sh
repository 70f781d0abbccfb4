#!/usr/bin/env bash
# Runs the stand-ins check through the sandbox, then proves that the host's tools and folders kept
# none of it.
set -euo pipefail
sandbox=$1 build=$2 inside=$3
[ "$(id -u)" -eq 0 ] || exit 77
fail() { echo "FAIL: $*" >&2; exit 1; }
before=$(sha256sum /usr/bin/systemctl /usr/bin/dpkg 2>/dev/null || true)
"$sandbox" --build "$build" --stand-ins -- "$inside"
[ "$(sha256sum /usr/bin/systemctl /usr/bin/dpkg 2>/dev/null || true)" = "$before" ] || fail "a host tool changed"
for dir in /usr/bin /usr/sbin /usr/lib; do
  [ ! -e "$dir/vorn-stand-ins-probe" ] || fail "file leaked to the host's $dir"
done
[ ! -e /usr/sbin/chkconfig ] || ! grep -q /run/stand-ins /usr/sbin/chkconfig ||
  fail "the stand-in chkconfig leaked to the host"
echo "host untouched"
