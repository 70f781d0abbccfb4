#!/usr/bin/env bash
# Inside the sandbox: the installed watchdog server, started with the launcher's command line and
# short timeouts, runs the installed service through the starter. One part of the story a run:
#   start    the start, a second server, registrations that are not the service's, the service's own stop
#   restart  a hung service is killed and started again until the restarts are used up
#   orphan   the service of a server that was killed ends itself
#   stop     SIGTERM to the server stops the service, then the server
set -euo pipefail
# The service's way out when its server has gone is a deliberate crash: no core may be left behind.
ulimit -c 0

part=$1
probe=${2:-}
libexec=/opt/orvanel/vorn/libexec
wdserver=$libexec/wdserver
starter=$libexec/vorn-starter
log=/var/log/orvanel/vorn/vorn_wdserver.log
traces=/var/log/orvanel/vorn
pidfile=/var/run/wdserver.pid
socket=/var/run/wdserver.sock
activity=5
headshot=2
work=$(mktemp -d)
daemon=
trap '[ -z "$daemon" ] || kill -TERM "$daemon" 2>/dev/null || true; rm -rf "$work"' EXIT

# The service ticks every second, so that the activity timeout has room.
mkdir -p /var/opt/orvanel/vorn/common
printf '[Watchdog]\nPingInterval=1000\n' >/var/opt/orvanel/vorn/common/vorn.ini

# The launcher's options in its order, then the starter and the service's own arguments.
server_command=("$wdserver" --trace-level 800 --trace-file "$log" --trace-max-file-size 100MB
  --trace-max-file-count 5 --failed-kill NONE --wdsock "$socket" --shutdown-signal 15 --headshot-signal 12
  --umask 63 -p "$pidfile" --n-restart 1 --activity-timeout "${activity}s" --startup-timeout 1m
  --register-timeout 500ms --master-timeout 1m --timeout-after-shutdown-signal 30s
  --timeout-after-headshot-signal "${headshot}s" --timeout-after-kill-signal 10s
  --max-used-mem highest/2048MB/50% --max-used-vmem off --max-used-swap off
  -d -e "$starter" --trace-level Detailed)

fail() {
  echo "FAIL: $*" >&2
  [ ! -f "$log" ] || tail -n 40 "$log" >&2
  exit 1
}
logged() { [ "$(grep -cF -- "$1" "$log")" -ge "${2:-1}" ]; }
expect_logged() { logged "$1" || fail "$2: no \"$1\" in the server's log"; }
alive() { [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v Z)" ]; }
gone() { ! alive "$1"; }
child_of() { ps -o pid= --ppid "$1" | tr -d ' '; }
# Waits up to a minute for the command to succeed.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "waited a minute for $what"
}

# Starts the server afresh and waits for the service's start-up notice.
start_server() {
  rm -f "$log"
  local status=0
  "${server_command[@]}" 2>"$work/start.err" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/start.err" >&2; fail "wdserver exited with $status"; }
  daemon=$(cat "$pidfile")
  wait_for "the service's start-up notice" logged "type:SUCCESSFULL_STARTUP"
  service=$(child_of "$daemon")
  [ -n "$service" ] || fail "the server has no child"
}

# Waits until the server has ended, with its pid file and socket.
await_server_end() {
  wait_for "the end of the server" gone "$daemon"
  [ ! -e "$pidfile" ] || fail "the pid file is left"
  [ ! -e "$socket" ] || fail "the socket is left"
  daemon=
}

case "$part" in
start)
  status=0
  "$wdserver" --activity-timeout 2x -e "$starter" 2>"$work/bad.err" || status=$?
  [ "$status" -eq 1 ] && grep -qF "'2x' has no known unit of time" "$work/bad.err" || fail "a bad option: $status"

  start_server
  # The first process came back once the daemon listened and had written its pid.
  [ "$(tr -d '\n' <"$pidfile")" = "$daemon" ] || fail "the pid file"
  [ /proc/"$daemon"/exe -ef "$wdserver" ] || fail "the pid file names no wdserver"
  [ "$(stat -c '%F %a %U' "$socket")" = "socket 700 root" ] || fail "the socket is not root's alone"
  [ "$(basename "$(readlink /proc/"$service"/exe)")" = vorn ] || fail "the starter did not become vorn"
  [ "$(ps -o pgid= -p "$service" | tr -d ' ')" = "$service" ] || fail "the service has no process group of its own"
  [ "$(ps -o pgid= -p "$daemon" | tr -d ' ')" != "$service" ] || fail "the server is in the service's group"

  wait_for "three PONGs" logged "type:PONG," 3
  [ "$(grep -cF "type:REGISTER," "$log")" -eq 1 ] || fail "not one REGISTER"
  [ "$(grep -cF "type:SUCCESSFULL_STARTUP" "$log")" -eq 1 ] || fail "not one start-up notice"
  # The notice and the PONGs take their activity numbers from one counter, one a message.
  numbers=$(grep -oE '(SUCCESSFULL_STARTUP_ACTIVITY_NUM|PONG_ACTIVITY_NUMBER):[0-9]+' "$log" | cut -d: -f2)
  expected=$(seq "$(head -n1 <<<"$numbers")" $(($(head -n1 <<<"$numbers") + $(wc -l <<<"$numbers") - 1)))
  [ "$numbers" = "$expected" ] || fail "activity numbers: $(paste -sd' ' <<<"$numbers")"
  expect_logged "Output: Running!" "the service's output"

  status=0
  "${server_command[@]}" 2>"$work/second.err" || status=$?
  [ "$status" -eq 2 ] || fail "a second wdserver exited with $status"
  grep -qF "Same application with PID $daemon already exists" "$work/second.err" || fail "second: no reason"
  [ "$(tr -d '\n' <"$pidfile")" = "$daemon" ] && alive "$daemon" || fail "the second wdserver disturbed the first"

  status=0
  "$probe" "$socket" >"$work/probe.out" || status=$?
  [ "$status" -eq 1 ] || fail "another root process registered: $status $(cat "$work/probe.out")"
  expect_logged "Registration refused: process " "a registration that is not the service's"
  # A copy that the other user can run wherever the build lies.
  chmod 755 "$work"
  install -m 755 "$probe" "$work/probe"
  status=0
  setpriv --reuid=65534 --regid=65534 --clear-groups "$work/probe" "$socket" 2>/dev/null || status=$?
  [ "$status" -eq 10 ] || fail "a user who is not root reached the server: $status"

  # The service's own stop announces it: the server ends with it.
  kill -TERM "$service"
  await_server_end
  expect_logged "Shutdowning ..." "the service's shutdown notice"
  expect_logged "Exited with code '0'" "the service's stop"
  ! logged "Restarting application" || fail "the server restarted a service that had shut down"
  ;;

restart)
  start_server
  wait_for "a PONG" logged "type:PONG,"
  stopped_at=$(date +%s%N)
  kill -STOP "$service"
  wait_for "the service's second registration" logged "type:REGISTER," 2
  elapsed=$((($(date +%s%N) - stopped_at) / 1000000))
  echo "hung service registered again after ${elapsed} ms (activity ${activity} s + headshot ${headshot} s)"
  [ "$elapsed" -le $(((activity + headshot) * 1000 + 10000)) ] || fail "the restart took ${elapsed} ms"
  for line in "Activity number change timeout expired" "Sending SIGUSR2 signal ..." "Sending SIGKILL signal ..." \
    "Aborted by signal 'SIGKILL'" "Restarting application. Attempt: 1"; do
    expect_logged "$line" "the hung service"
  done
  gone "$service" || fail "the hung service is still there"
  wait_for "the new service's start-up notice" logged "type:SUCCESSFULL_STARTUP" 2
  replacement=$(child_of "$daemon")
  [ -n "$replacement" ] && [ "$replacement" != "$service" ] || fail "no new service"

  # One restart is all this server has.
  kill -STOP "$replacement"
  await_server_end
  expect_logged "Too many startup attempts = 1" "the used-up restarts"
  gone "$replacement" || fail "the second hung service is still there"
  ;;

orphan)
  start_server
  wait_for "a PONG" logged "type:PONG,"
  kill -KILL "$daemon"
  wait_for "the end of the orphaned service" gone "$service"
  daemon=
  trace=$(ls "$traces"/vorn."$service".*.log)
  grep -qF "Looks like the watchdog is dead: killing myself by signal 12" "$trace" || fail "no farewell"
  grep -qF "We got headshot from watchdog, so we abort any descendant processes and raise SIGSEGV" "$trace" ||
    fail "the service did not take the headshot path"
  [ -z "$(ls / /var/opt/orvanel/vorn 2>/dev/null | grep '^core')" ] || fail "a core dump was left"
  # What the killed server left (its pid file, its socket) does not stop the next one.
  [ -e "$pidfile" ] && [ -S "$socket" ] || fail "the killed server's files are gone"
  start_server
  kill -TERM "$daemon"
  await_server_end
  ;;

stop)
  start_server
  kill -TERM "$daemon"
  await_server_end
  gone "$service" || fail "the service outlived its server"
  for line in "Sending SIGTERM signal ..." "Output: Stopping!" "Shutdowning ..." "Exited with code '0'" \
    "Server terminated"; do
    expect_logged "$line" "the stop"
  done
  ! logged "Sending SIGKILL" || fail "the service had to be killed"
  ;;

*)
  fail "unknown part $part"
  ;;
esac
echo "wdserver $part ok"
