#!/usr/bin/env bash
# Inside the sandbox: the installed vorn with its storage on a small tmpfs that fills up while tasks
# run. The events of that time wait in memory and reach the events database once there is space again.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
storage=/var/opt/orvanel/vorn/private/storage
events=$storage/events.db
task=File_Threat_Protection
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

traced() { grep -qF -- "$1" "$traces"/vorn.*.log; }
# Starts and stops the task the given number of times.
cycles() {
  for _ in $(seq "$1"); do
    "$tool" -T --start-task "$task" >/dev/null || fail "the task did not start"
    "$tool" -T --stop-task "$task" >/dev/null || fail "the task did not stop"
  done
}
stored() { sqlite3 "$events" "SELECT COUNT(*) FROM Events WHERE EventType = 1 AND TaskName = '$task'"; }

mkdir -p "$storage" /var/opt/orvanel/vorn/common
# The on-access task intercepts with fanotify, as the package sets the product up.
printf '[General]\nUseFanotify=yes\n' >/var/opt/orvanel/vorn/common/vorn.ini
mount -t tmpfs -o size=4m,mode=0700 vorn-full-storage "$storage"

# The events of one cycle, while there is space.
start_vorn
cycles 1
stop_vorn
per_cycle=$(stored)
[ "$per_cycle" -gt 0 ] || fail "a cycle stored no task state event"
rm -f "$events" "$events-wal" "$events-shm" "$traces"/vorn.*.log

start_vorn
# Full: nothing more fits, and 100 cycles run.
dd if=/dev/zero of="$storage/filler" bs=64k status=none 2>/dev/null || true
cycles 100

# Space again: what was kept is written, with the count of what had to be dropped in the trace.
rm -f "$storage/filler"
for _ in $(seq 100); do
  traced "The events storage has space again" && break
  sleep 0.1
done
stop_vorn
[ "$(stored)" -eq $((100 * per_cycle)) ] || fail "$(stored) task state events stored, not $((100 * per_cycle))"
traced "The events storage is full" || fail "the full storage was not traced"
traced "The events storage has space again: the events kept in memory are written, 0 events were dropped" ||
  fail "the writing of the kept events was not traced"
ids=$(sqlite3 "$events" "SELECT COUNT(*) - COUNT(DISTINCT EventId) FROM Events")
[ "$ids" -eq 0 ] || fail "ids were given twice"
echo "PASS"
