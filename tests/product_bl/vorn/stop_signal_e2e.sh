#!/usr/bin/env bash
# Inside the sandbox: SIGTERM at many moments of the service's start and of its stop. The service is gone
# within its stop time every time, ends with 0 and leaves neither its pid file nor its ready marker; a
# second SIGTERM during the stop changes nothing. Then the same through the watchdog server, whose
# SIGTERM the service must follow before the server's shutdown time is up.
set -euo pipefail
ulimit -c 0

rounds=${1:-60}
stop_time=10  # seconds: the shutdown time the watchdog server gives below
libexec=/opt/orvanel/vorn/libexec
pidfile=/var/run/vorn.pid
work=$(mktemp -d /var/opt/signals.XXXXXX)
source "$(dirname "$0")/../../support/vorn_service.sh"
daemon=
trap '[ -z "${service:-}" ] || kill -KILL "$service" 2>/dev/null; [ -z "$daemon" ] || kill -KILL "$daemon" 2>/dev/null; rm -rf "$work"' EXIT

# A moment from at once to a little after the end of a start.
moment() { sleep "0.$(printf '%03d' $((RANDOM % ${1:-400})))"; }
milliseconds() { echo $(($(date +%s%N) / 1000000)); }
# Waits until the process is gone, up to the stop time; fails naming what for.
await_gone() {
  local pid=$1 what=$2 deadline=$(($(milliseconds) + stop_time * 1000))
  while kill -0 "$pid" 2>/dev/null && [ -z "$(ps -o stat= -p "$pid" | grep Z)" ]; do
    [ "$(milliseconds)" -lt "$deadline" ] || fail "$what: still there $stop_time s after SIGTERM"
    sleep 0.01
  done
}

for round in $(seq "$rounds"); do
  "$vorn" --disable-watchdog --trace-level Detailed >"$work/out" 2>"$work/err" &
  service=$!
  moment
  kill -TERM "$service"
  # Every other round a second SIGTERM comes while the first is being dealt with.
  if [ $((round % 2)) -eq 0 ]; then
    moment 30
    kill -TERM "$service" 2>/dev/null || true
  fi
  await_gone "$service" "round $round"
  status=0
  wait "$service" || status=$?
  service=
  [ ! -e "$pidfile" ] && [ ! -e "$marker" ] || fail "round $round: the pid file or the marker is left"
  if [ "$status" -ne 0 ]; then
    # Only a SIGTERM before the service's first instruction can end it: then it has done nothing.
    [ "$status" -eq 143 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] ||
      { cat "$work/err" >&2; fail "round $round: exit $status after SIGTERM"; }
  fi
done

# --- Through the watchdog server ----------------------------------------------------------------------
log=/var/log/orvanel/vorn/vorn_wdserver.log
mkdir -p /var/opt/orvanel/vorn/common
printf '[Watchdog]\nPingInterval=1000\n' >/var/opt/orvanel/vorn/common/vorn.ini
server=("$libexec/wdserver" --trace-level 800 --trace-file "$log" --failed-kill NONE
  --wdsock /var/run/wdserver.sock --shutdown-signal 15 --headshot-signal 12 --umask 63 -p /var/run/wdserver.pid
  --n-restart 1 --activity-timeout 5s --startup-timeout 1m --register-timeout 500ms --master-timeout 1m
  --timeout-after-shutdown-signal "${stop_time}s" --timeout-after-headshot-signal 2s
  --timeout-after-kill-signal 10s --max-used-mem off --max-used-vmem off --max-used-swap off
  -d -e "$libexec/vorn-starter")
for round in $(seq $((rounds / 2))); do
  rm -f "$log"
  "${server[@]}" 2>"$work/server.err" || { cat "$work/server.err" >&2; fail "watchdog round $round: no server"; }
  daemon=$(cat /var/run/wdserver.pid)
  moment 800
  kill -TERM "$daemon"
  await_gone "$daemon" "watchdog round $round"
  daemon=
  ! grep -qF "Sending SIGKILL" "$log" || fail "watchdog round $round: the service had to be killed"
  ! grep -qE "Exited with code '[1-9]" "$log" || fail "watchdog round $round: $(grep -F "Exited with code" "$log")"
  # Only a SIGTERM before the service's first instruction (the starter's, or the service's before it
  # has done anything) can end it; it has not registered with the server then.
  ! grep -qF "Aborted by signal" "$log" || ! grep -qF "type:REGISTER," "$log" ||
    fail "watchdog round $round: $(grep -F "Aborted by signal" "$log") after its registration"
done
echo "stop signals ok: $rounds rounds, $((rounds / 2)) through the watchdog server"
