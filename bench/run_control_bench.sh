#!/usr/bin/env bash
# Starts the service in the sandbox, runs the control tool benchmark against it and stops the service.
# With --clamd, also starts Debian's clamd with a database of one signature of our own, when it is
# installed, and hands the benchmark "--clamd-config <its configuration>".
# Usage (from the repository):
#   ./dev sandbox bench/run_control_bench.sh [--clamd] <build folder>/bench/<bench> [arguments]
set -euo pipefail
with_clamd=
if [ "${1:-}" = --clamd ]; then
  with_clamd=1
  shift
fi
bench=$1
shift
marker=/var/run/vorn.mrk
work=$(mktemp -d /tmp/control_bench.XXXXXX)
/opt/orvanel/vorn/libexec/vorn --disable-watchdog >"$work/service.log" 2>&1 &
service=$!
. "$(dirname "${BASH_SOURCE[0]}")/support/clamd.sh"
trap 'kill -TERM $service $clamd_pid 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"' EXIT
clamd_args=()
if [ -n "$with_clamd" ] && clamd_installed; then
  clamd_configure "$work" bench.hdb '44d88612fea8a8f36de82e1278abb02f:68:Bench-Test-File' 'User root'
  if clamd_start "$work"; then
    clamd_args=(--clamd-config "$work/clamd.conf")
  fi
fi
for _ in $(seq 300); do
  [ -e "$marker" ] && break
  kill -0 "$service" 2>/dev/null || { echo "the service ended early" >&2; cat "$work/service.log" >&2; exit 1; }
  sleep 0.1
done
[ -e "$marker" ] || { echo "the service did not get ready" >&2; exit 1; }
"$bench" "${clamd_args[@]}" "$@"
