#!/usr/bin/env bash
# Inside the sandbox: a user of no product group names events database files of their own making to
# `vorn-control -E --query --db`, which the root service reads for them. A genuine copy of the service's
# database lists; a file whose Events is a view (a recursive one that never ends, one whose rows are
# 100 MB each), a virtual table, or that has a trigger or a value larger than a row may hold, is
# refused at once, with the service's CPU and memory left alone; and clients that give up on a slow
# query over a plain table leave nothing running in the service. Prints the service's figures.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
storage=/var/opt/orvanel/vorn/private/storage
work=$(mktemp -d)
chmod 755 "$work"
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"
source "$(dirname "$0")/../../support/memory.sh"

useradd -M -N namer
as_namer() { setpriv --reuid namer --regid "$(id -g namer)" --clear-groups env LANG=C "$@"; }
# The service's CPU time in clock ticks, and its resident memory in KiB.
cpu() { awk '{print $14 + $15}' "/proc/$service/stat"; }
rss() { resident_kib "$service"; }
ticks=$(getconf CLK_TCK)

start_vorn_untraced
for _ in $(seq 100); do
  [ "$(sqlite3 "$storage/events.db" 'SELECT COUNT(*) FROM Events' 2>/dev/null || echo 0)" -gt 0 ] && break
  sleep 0.1
done

# The user's files, all made from a copy of the service's database.
sqlite3 "$storage/events.db" ".backup $work/genuine.db"
# An event of a type that every user sees.
sqlite3 "$work/genuine.db" "INSERT INTO Events (EventId, EventType, Date, DangerLevel, Initiator, TaskName)
  VALUES (100, 1, datetime(1700000000, 'unixepoch'), 4, 2, 'genuine')"
columns=$(sqlite3 "$work/genuine.db" "SELECT group_concat(name, ', ') FROM pragma_table_info('Events')")
huge_columns=$(sqlite3 "$work/genuine.db" "SELECT group_concat(CASE name WHEN 'FileName' THEN
  'printf(''%.*c'', 100000000, ''x'') AS FileName' ELSE name END, ', ') FROM pragma_table_info('Events')")
hostile() {
  cp "$work/genuine.db" "$work/$1.db"
  sqlite3 "$work/$1.db" "$2"
}
hostile recursive "ALTER TABLE Events RENAME TO Stored;
  CREATE VIEW Events AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT Stored.* FROM n, Stored;"
hostile huge "ALTER TABLE Events RENAME TO Stored; CREATE VIEW Events AS SELECT $huge_columns FROM Stored;"
hostile virtual "DROP TABLE Events; CREATE VIRTUAL TABLE Events USING fts5($columns);"
hostile trigger "CREATE TABLE Log (x); CREATE TRIGGER Logged AFTER INSERT ON Events BEGIN INSERT INTO Log VALUES (1); END;"
hostile long "UPDATE Events SET FileName = printf('%.*c', 2000000, 'x');"
# A plain table big enough that a query with many patterns takes seconds.
cp "$work/genuine.db" "$work/slow.db"
sqlite3 "$work/slow.db" "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300000)
  INSERT INTO Events (EventId, EventType, Date, DangerLevel, Initiator, FileName)
  SELECT 1000 + i, 1, datetime(1700000000 + i, 'unixepoch'), 4, 2, printf('%.*c', 200, 'a') || i FROM c;"
chmod 644 "$work"/*.db

as_namer "$tool" -E --query --db "$work/genuine.db" >"$work/genuine" 2>&1 || fail "the genuine file: $(cat "$work/genuine")"
grep -qx 'TaskName=genuine' "$work/genuine" || fail "the genuine file lists nothing: $(cat "$work/genuine")"

for name in recursive huge virtual trigger long; do
  before_cpu=$(cpu)
  started=$(date +%s%N)
  status=0
  as_namer timeout 60 "$tool" -E --query --db "$work/$name.db" >"$work/$name" 2>&1 || status=$?
  elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
  [ "$status" -ne 124 ] || fail "$name: the query did not end"
  [ "$status" -ne 0 ] || fail "$name: the file was read: $(head -c 300 "$work/$name")"
  sleep 1
  spent=$(( ($(cpu) - before_cpu) * 1000 / ticks ))
  echo "$name: refused with $status in $elapsed ms; service CPU ${spent} ms, resident $(rss) KiB"
  [ "$elapsed" -lt 5000 ] || fail "$name: the refusal took $elapsed ms"
  [ "$spent" -lt 1000 ] || fail "$name: the service spent $spent ms of CPU"
  grep -q 'The file is not read\|too big\|hold more than' "$traces"/vorn.*.log 2>/dev/null ||
    grep -q 'Could not read events' "$work/$name" || fail "$name: no reason given: $(cat "$work/$name")"
done
sanitized "$service" || [ "$(rss)" -lt 100000 ] || fail "the service holds $(rss) KiB"

# Five clients each start a slow query and give up after half a second.
patterns=$(for i in $(seq 40); do printf "FileName LIKE '%%b%sc%%' OR " "$i"; done)
filter="${patterns% OR }"
before_cpu=$(cpu)
clients=()
for _ in 1 2 3 4 5; do
  as_namer "$tool" -E --query "$filter" --db "$work/slow.db" >/dev/null 2>&1 &
  clients+=($!)
done
sleep 0.5
pkill -KILL -u namer -x vorn-control || true
for client in "${clients[@]}"; do wait "$client" || true; done
given_up=$(cpu)
sleep 2
after=$(( ($(cpu) - given_up) * 1000 / ticks ))
echo "slow queries given up: service CPU while they ran $(( (given_up - before_cpu) * 1000 / ticks )) ms, in the 2 s after $after ms"
[ "$after" -lt 300 ] || fail "the service went on with the queries of clients that had gone: $after ms of CPU"
kill -0 "$service" || fail "the service ended"
