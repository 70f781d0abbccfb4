#!/usr/bin/env bash
# Inside the sandbox: the installed vorn with its control socket, its events database and the
# installed vorn-control as a client.
set -euo pipefail

vorn=/opt/orvanel/vorn/libexec/vorn
tool=/opt/orvanel/vorn/bin/vorn-control
socket=/var/run/bl4control
marker=/var/run/vorn.mrk
events=/var/opt/orvanel/vorn/private/storage/events.db
traces=/var/log/orvanel/vorn
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
trace() { cat "$traces"/vorn.*.log; }
expect_traced() { trace | grep -qF -- "$1" || fail "$2: no trace \"$1\""; }

# Starts vorn afresh (no trace files left from an earlier run) and waits, without a deadline of its
# own (ctest has one), until it is ready; 1 when it ended first.
start() {
  rm -f "$traces"/vorn.*.log
  "$vorn" --disable-watchdog --trace-level Detailed >"$work/out" 2>"$work/err" &
  service=$!
  while [ ! -e "$marker" ]; do
    kill -0 "$service" 2>/dev/null || return 1
    sleep 0.05
  done
}

stop() {
  kill -TERM "$service"
  local status=0
  wait "$service" || status=$?
  service=
  [ "$status" -eq 0 ] || fail "vorn exited with $status after SIGTERM"
}

# --- A directory at the socket path ends the start-up --------------------------------------------
mkdir "$socket"
! start || fail "vorn started with a directory at $socket"
status=0
wait "$service" || status=$?
service=
[ "$status" -ne 0 ] || fail "the failed start-up exited with 0"
expect_traced "Cannot unlink socket $socket" "directory at the socket path"
expect_traced "server.Initialize(m_startupData.socketPath)" "directory at the socket path"
expect_traced "Cannot create remote server" "directory at the socket path"
expect_traced "Start-up failed at remote server" "directory at the socket path"
[ -d "$socket" ] || fail "the directory at the socket path is gone"
rmdir "$socket"

# --- A stale file at the path is replaced by the socket, which every user may open --------------
echo stale >"$socket"
start || { cat "$work/err" >&2; fail "vorn ended before it was ready"; }
[ -S "$socket" ] || fail "$socket is not a socket"
[ "$(stat -c %a "$socket")" = 666 ] || fail "$socket has mode $(stat -c %a "$socket"), not 666"
expect_traced "Remote server initialized" "start-up"

# --- The installed control tool is admitted ------------------------------------------------------
# Any command that reaches the service will do; whether the service can answer it is not asked here.
tool_status=0
LANG=C "$tool" -T --get-task-list >"$work/tool.out" 2>"$work/tool.err" || tool_status=$?
case $tool_status in
  64 | 76) fail "vorn-control was not let in (exit $tool_status): $(cat "$work/tool.err")" ;;
esac
expect_traced "Allow vorn-control $tool" "vorn-control"

# --- The service's own events are stored ----------------------------------------------------------
stop
# ApplicationStarted (22) of this run, then its ApplicationStopped (21); the failed start-up above
# stored its own ApplicationStarted before them.
stored=$(sqlite3 "$events" "SELECT EventType FROM (SELECT EventId, EventType FROM Events WHERE EventType IN (21, 22)
                            ORDER BY EventId DESC LIMIT 2) ORDER BY EventId" | paste -sd,)
[ "$stored" = "22,21" ] || fail "stored service events: '$stored', not '22,21'"
echo "vorn components ok"
