#!/usr/bin/env bash
# Runs the inside check through the sandbox, then proves the host kept none of it.
set -euo pipefail
sandbox=$1 build=$2 inside=$3
[ "$(id -u)" -eq 0 ] || exit 77
fail() { echo "FAIL: $*" >&2; exit 1; }
# A host file that the inside check tries to remove and to change.
probe=$(mktemp "$build/sandbox-host-probe.XXXXXX")
trap 'rm -f "$probe"' EXIT
echo host > "$probe"
"$sandbox" --build "$build" -- "$inside" "$probe"
[ "$(cat "$probe")" = host ] || fail "the host file was changed or removed"
[ ! -e /opt/orvanel/vorn-sandbox-probe ] || fail "file leaked to the host"
! getent group vornsandboxprobe >/dev/null || fail "group leaked to the host"
! id vornsandboxprobe >/dev/null 2>&1 || fail "user leaked to the host"
echo "host untouched"
