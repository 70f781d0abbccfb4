#!/usr/bin/env bash
# Inside the sandbox: a scan of / leaves the service's own open files alone, so the events database stays
# safe while an outside reader opens it. After the scan an outside reader reads the database, the service
# stores more events, is killed with SIGKILL and started again: every row committed before is there and
# no event id is handed out twice.
# Arguments: the product's installation root and the service's file name.
set -euo pipefail

root=$1
vorn=$(find "$root" -type f -name "$2" -perm -u+x | head -n 1)
[ -n "$vorn" ] || { echo "FAIL: no $2 installed below $root" >&2; exit 1; }
tool=/opt/orvanel/vorn/bin/vorn-control
marker=/var/run/vorn.mrk
events=/var/opt/orvanel/vorn/private/storage/events.db
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -KILL "$service" 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
reader() { sqlite3 "$events" "$1"; }

start() {
  rm -f "$marker"
  "$vorn" --disable-watchdog >>"$work/out" 2>>"$work/err" &
  service=$!
  while [ ! -e "$marker" ]; do
    kill -0 "$service" 2>/dev/null || { cat "$work/err" >&2; fail "vorn ended before it was ready"; }
    sleep 0.05
  done
}

start
LANG=C "$tool" -T --start-task Scan_My_Computer -W >"$work/scan" || fail "the scan of / failed: $(tail -3 "$work/scan")"
grep -q "^TaskState=Stopped$" "$work/scan" || fail "the scan did not stop: $(tail -3 "$work/scan")"

# The outside reader; the service goes on storing events afterwards.
reader 'select count(*) from Events' >/dev/null
before=$(reader 'select max(EventId) from Events')
"$tool" -T --start-task Scan_My_Computer >/dev/null || fail "the second start failed"
"$tool" -T --stop-task Scan_My_Computer >/dev/null || fail "the stop failed"
# Starting, Stopping and Stopped at least, seen by another outside reader.
seen=0
for _ in $(seq 300); do
  seen=$(reader "select count(*) from Events where EventId > $before and EventType = 1")
  [ "$seen" -ge 3 ] && break
  sleep 0.1
done
[ "$seen" -ge 3 ] || fail "the events stored after the outside reader stay invisible to it ($seen seen)"
stored=$(reader 'select EventId from Events order by EventId')

kill -KILL "$service"
wait "$service" 2>/dev/null || true
service=
start
kept=$(reader 'select EventId from Events order by EventId')
lost=$(comm -23 <(sort <<<"$stored") <(sort <<<"$kept"))
[ -z "$lost" ] || fail "rows committed before the kill are gone: $(echo $lost)"
last=$(tail -n 1 <<<"$stored")
for _ in $(seq 100); do
  [ "$(reader 'select max(EventId) from Events')" -gt "$last" ] && break
  sleep 0.1
done
[ "$(reader "select count(*) from Events where EventId > $last and EventType = 22")" -ge 1 ] ||
  fail "the restarted service stored its start under an id given out before"
[ "$(reader 'select count(*) from Events')" = "$(reader 'select count(distinct EventId) from Events')" ] ||
  fail "event ids repeat"
kill -TERM "$service"
wait "$service" || fail "vorn did not stop cleanly"
service=
echo "own files e2e: all passed"
