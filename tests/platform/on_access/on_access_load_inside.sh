#!/usr/bin/env bash
# The on-access scan under load and when its service dies, inside the sandbox: 64 processes opening
# 1,000 files each with File_Threat_Protection running all finish, the service's memory stays bounded;
# openers held by a service stopped with SIGSTOP are released at once when it is killed with SIGKILL
# (the kernel lets them through when the group's descriptor closes). Every wait has a limit: a hang
# fails the test.
set -uo pipefail

work=$(mktemp -d /var/opt/on_access_load.XXXXXX)
source "$(dirname "$0")/../../remote_actions/tasks/service.sh"
source "$(dirname "$0")/../../support/memory.sh"
mkdir -p /var/opt/orvanel/vorn/common
printf '[General]\nUseFanotify=yes\n' >/var/opt/orvanel/vorn/common/vorn.ini
start_service "$work/service.log"

mkdir -p "$work/tree"
for d in $(seq 0 63); do
  mkdir -p "$work/tree/$d"
  for f in $(seq 0 999); do echo "$d $f" >"$work/tree/$d/$f"; done
done

# Written before the start, so that their first opens are scanned at the open, not ahead of it.
for f in $(seq 0 15); do echo "fresh $f" >"$work/fresh_$f"; done
run -T --start-task File_Threat_Protection
expect "start" 0 "Task has been started" ""
before=$(resident_kib "$service")

# The storm: each opener reads its own 1,000 files twice (first scans, then cached opens).
started=$(date +%s)
pids=()
for d in $(seq 0 63); do
  (for _ in 1 2; do cat "$work/tree/$d"/* >/dev/null || exit 1; done) &
  pids+=($!)
done
storm_failed=0
for pid in "${pids[@]}"; do
  # A bounded wait for each: the whole storm has 120 s.
  while kill -0 "$pid" 2>/dev/null; do
    [ $(( $(date +%s) - started )) -lt 120 ] || { fail "the storm did not end within 120 s"; kill -9 "${pids[@]}" 2>/dev/null; break 2; }
    sleep 0.1
  done
  wait "$pid" || storm_failed=$((storm_failed + 1))
done
[ "$storm_failed" -eq 0 ] || fail "$storm_failed openers failed"
after=$(resident_kib "$service")
# Bounded: the queue, the caches and the per-thread buffers, not the files met.
sanitized "$service" || [ $((after - before)) -lt 65536 ] || fail "the service grew by $((after - before)) kB during the storm"
run -T --get-task-state File_Threat_Protection
[[ "$out" == *"State  : Started"* ]] || fail "state after the storm: '$out'"

# Held openers are released when the service dies.
# What this script runs while the service is stopped has been opened (and marked clean) before.
timeout 5 cat /dev/null; sleep 0; date >/dev/null
kill -STOP "$service"
holders=()
for f in $(seq 0 15); do
  timeout 60 cat "$work/fresh_$f" >/dev/null &
  holders+=($!)
done
sleep 1
held=0
for pid in "${holders[@]}"; do kill -0 "$pid" 2>/dev/null && held=$((held + 1)); done
[ "$held" -eq 16 ] || fail "only $held of 16 openers were held by the stopped service"
killed_at=$(date +%s%N)
kill -KILL "$service"
wait "$service" 2>/dev/null
service=
released=0
for pid in "${holders[@]}"; do
  wait "$pid" && released=$((released + 1))
done
elapsed_ms=$(( ($(date +%s%N) - killed_at) / 1000000 ))
[ "$released" -eq 16 ] || fail "$released of 16 held openers read their file after the kill"
[ "$elapsed_ms" -lt 5000 ] || fail "the held openers took $elapsed_ms ms to be released"
trap - EXIT

[ "$failures" -eq 0 ] || { cat "$work/service.log" >&2; exit 1; }
echo "on-access under load: all checks passed"
