#!/usr/bin/env bash
set -euo pipefail
tool=/opt/orvanel/vorn/bin/vorn-control
marker=/var/run/vorn.mrk
/opt/orvanel/vorn/libexec/vorn --disable-watchdog >/tmp/svc.log 2>&1 &
service=$!
trap 'kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 300); do [ -e "$marker" ] && break; sleep 0.1; done
db=/tmp/e.db
rm -f $db
own=$(find /var/opt/orvanel -name events.db | head -1); echo own=$own
sqlite3 $own .schema | grep -i "create table" > /tmp/make.sql
echo "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < 99999) INSERT INTO Events (EventId, EventType, Date, DangerLevel, Initiator, UserId, UserName, TaskName, TaskId, TaskType, TaskState, RuntimeTaskId) SELECT i, 1, datetime(1700000000+i,'unixepoch'), 4, 2, NULL, NULL, '\"Scan_My_Computer\"', 2, '\"ODS\"', i%7, i/7 FROM n;" >> /tmp/make.sql
sqlite3 $db ".read /tmp/make.sql" 
perf record -F 1999 --call-graph dwarf,16384 -o /tmp/svc.data -p $service 2>/tmp/perf.err & pp=$!
sleep 0.5
$tool -E --query --db $db > /dev/null
kill -INT $pp; wait $pp || true
cat /tmp/perf.err | tail -3
perf report -i /tmp/svc.data --no-children --sort sym --symbols=pthread_mutex_lock@@GLIBC_2.2.5 -G 2>/dev/null | grep -v "^#" | grep -v "^$" | head -60
