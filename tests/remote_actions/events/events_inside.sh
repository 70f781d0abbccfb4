#!/usr/bin/env bash
# The event commands end to end, inside the sandbox: a task run followed with -W --query and its
# events listed afterwards with -E --query, as text, as JSON, counted, into a file, from a copy of
# the events database, and as the roles allow.
set -uo pipefail

source "$(dirname "$0")/../tasks/service.sh"
task=Scan_My_Computer
storage=/var/opt/orvanel/vorn/private/storage
start_service /tmp/events_service.log

# run <arguments...>: the tool's standard output in $out (kept byte for byte in /tmp/events_out),
# standard error in $err, exit status in $status.
run() {
  LANG=C "$tool" "$@" >/tmp/events_out 2>/tmp/events_err
  status=$?
  out=$(cat /tmp/events_out)
  err=$(cat /tmp/events_err)
}

wait_for() {  # <file> <text>: up to 60 s
  for _ in $(seq 600); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The wait prints the task's state changes as they come and ends on SIGINT with exit 0; a second one
# whose output pipe has lost its reader is not killed by writing to it.
LANG=C "$tool" -W --query EventType == 1 >/tmp/wait_out 2>/tmp/wait_err &
waiter=$!
LANG=C "$tool" -W --query > >(exec true) 2>/tmp/wait_pipe_err &
piped=$!
sleep 1
run -T --start-task "$task"
[ "$status" -eq 0 ] || fail "start: exit $status, $err"
run -T --stop-task "$task"
[ "$status" -eq 0 ] || fail "stop: exit $status, $err"
wait_for /tmp/wait_out "TaskState=Stopped" || fail "-W: no Stopped state: $(cat /tmp/wait_out) $(cat /tmp/wait_err)"
[ "$(head -n 1 /tmp/wait_out)" == "EventType=TaskStateChanged" ] || fail "-W: first line $(head -n 1 /tmp/wait_out)"
grep "^EventType=" /tmp/wait_out | grep -qv "^EventType=TaskStateChanged$" && fail "-W: another type printed"
for pid in "$waiter" "$piped"; do
  kill -0 "$pid" 2>/dev/null || fail "-W: $pid ended before SIGINT"
  kill -INT "$pid"
  for _ in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "-W: still running 2 s after SIGINT"
  wait "$pid"
  [ $? -eq 0 ] || fail "-W: exit status after SIGINT ($(cat /tmp/wait_err /tmp/wait_pipe_err))"
done

# Text blocks, each followed by an empty line.
run -E --query EventType == 1
[ "$status" -eq 0 ] || fail "-E: exit $status, $err"
blocks=$(grep -c "^EventType=TaskStateChanged$" /tmp/events_out)
[ "$blocks" -ge 2 ] || fail "-E: $blocks blocks: $out"
[ "$(grep -c '^$' /tmp/events_out)" -eq "$blocks" ] || fail "-E: empty lines: $(cat -A /tmp/events_out)"
[ "$(head -n 1 /tmp/events_out)" == "EventType=TaskStateChanged" ] || fail "-E: first line"
[ "$(tail -c 2 /tmp/events_out | od -An -c | tr -d ' ')" == '\n\n' ] || fail "-E: does not end with an empty line"
all=$out

# The last two, oldest first, after the count line.
run -E --query EventType == 1 -n 2
[ "$(head -n 1 /tmp/events_out)" == "Displaying 2 events out of $blocks" ] || fail "-n 2: $(head -n 1 /tmp/events_out)"
[ "$(grep -c '^EventType=' /tmp/events_out)" -eq 2 ] || fail "-n 2: $out"
ids=$(grep '^EventId=' /tmp/events_out | cut -d= -f2 | tr '\n' ' ')
want=$(grep '^EventId=' <<<"$all" | cut -d= -f2 | tail -n 2 | tr '\n' ' ')
[ "$ids" == "$want" ] || fail "-n 2: ids '$ids', expected '$want'"

# JSON: no count line, members in byte order, three blanks, no line feed after "]".
run -E --query EventType == 1 -n 2 --json
[ "$(head -n 2 /tmp/events_out)" == $'[\n{' ] || fail "--json: begins $(head -n 2 /tmp/events_out)"
[ "$(tail -c 3 /tmp/events_out)" == $'}\n]' ] || fail "--json: ends $(tail -c 3 /tmp/events_out | od -c)"
[ "$(sed -n 3p /tmp/events_out)" == '   "DangerLevel" : "Informational",' ] || fail "--json: third line $(sed -n 3p /tmp/events_out)"
[ "$(grep -c '^},$' /tmp/events_out)" -eq 1 ] || fail "--json: separators: $out"

# Into a file: nothing on standard output.
rm -f /tmp/events.txt
run -E --query EventType == 1 --file /tmp/events.txt
[ "$status" -eq 0 ] && [ -z "$out" ] || fail "--file: exit $status, stdout '$out'"
[ "$(cat /tmp/events.txt)" == "$all" ] || fail "--file: the file differs"

# Nothing matches.
run -E --query EventId == 999999
[ "$status" -eq 0 ] && [ -z "$out" ] || fail "no match: exit $status, '$out'"
run -E --query EventId == 999999 -n 3
[ "$out" == "Displaying 0 events out of 0" ] || fail "no match -n: '$out'"
run -E --query EventId == 999999 --json
[ "$(od -An -c /tmp/events_out | tr -d ' ')" == '[\n\n]' ] || fail "no match --json: $(od -c /tmp/events_out)"

# The store knows no "contains": an error, never an empty listing.
run -E --query TaskName contains a
[ "$status" -ne 0 ] && [ -z "$out" ] && [ -n "$err" ] || fail "contains: exit $status, '$out', '$err'"

# Database files: a missing one leaves an existing output file as it was; one that is no database.
echo keep >/tmp/kept.txt
run -E --query --db /tmp/missing.db --file /tmp/kept.txt
[ "$status" -eq 1 ] && [ "$err" == "Invalid path to file: '/tmp/missing.db'" ] || fail "missing db: $status '$err'"
[ "$(cat /tmp/kept.txt)" == keep ] || fail "missing db: the output file was touched"
echo junk >/tmp/junk.db
run -E --query --db /tmp/junk.db
[ "$status" -eq 65 ] || fail "junk db: exit $status"
[ "$out" == "Could not read events from storage. (See 'EventsStoragePath' in --get-app-settings)." ] ||
  fail "junk db: '$out' '$err'"

# A copy of the database once the service has written it whole.
kill -TERM "$service"
wait "$service"
cp "$storage/events.db" /tmp/copy.db
start_service /tmp/events_service2.log
run -E --query EventType == 1 --db /tmp/copy.db
[ "$status" -eq 0 ] && [ "$out" == "$all" ] || fail "copy: exit $status, '$out' '$err'"

# The roles: a member of novorn is refused; a user sees the task events, which every user may see.
getent group novorn >/dev/null || groupadd novorn
id events_denied >/dev/null 2>&1 || useradd -M -G novorn events_denied
out=$(LANG=C runuser -u events_denied -- "$tool" -E --query 2>/tmp/events_err)
status=$?
[ "$status" -eq 65 ] || fail "denied: exit $status ($(cat /tmp/events_err))"
[ "$(cat /tmp/events_err)" == "Forbidden command: you do not have enough rights to execute '--query' command" ] ||
  fail "denied: '$(cat /tmp/events_err)'"
getent group vornuser >/dev/null || groupadd vornuser
id events_user >/dev/null 2>&1 || useradd -M -G vornuser events_user
out=$(LANG=C runuser -u events_user -- "$tool" -E --query EventType == 1 2>/tmp/events_err)
status=$?
[ "$status" -eq 0 ] && [ "$out" == "$all" ] || fail "user: exit $status ($(cat /tmp/events_err)): $out"

[ "$failures" -eq 0 ] && echo "event commands: all passed"
exit $(( failures > 0 ))
