#!/usr/bin/env bash
# Starts the service in the sandbox, runs the control tool benchmark against it and stops the service.
# Usage (from the repository): ./dev sandbox bench/run_control_bench.sh <build folder>/bench/<bench> [arguments]
set -euo pipefail
bench=$1
shift
marker=/var/run/vorn.mrk
/opt/orvanel/vorn/libexec/vorn --disable-watchdog >/tmp/control_bench_service.log 2>&1 &
service=$!
trap 'kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [ -e "$marker" ] && break
  kill -0 "$service" 2>/dev/null || { echo "the service ended early" >&2; cat /tmp/control_bench_service.log >&2; exit 1; }
  sleep 0.1
done
[ -e "$marker" ] || { echo "the service did not get ready" >&2; exit 1; }
"$bench" "$@"
