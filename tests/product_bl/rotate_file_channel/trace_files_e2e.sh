#!/usr/bin/env bash
# Inside the sandbox: the installed vorn's trace files with General.StartupTraces on, the start-up log
# ended by the on-access task's start, and the main file closed by a trace level of None.
set -euo pipefail

vorn=/opt/orvanel/vorn/libexec/vorn
tool=/opt/orvanel/vorn/bin/vorn-control
ini=/var/opt/orvanel/vorn/common/vorn.ini
storage=/var/opt/orvanel/vorn/private/storage
marker=/var/run/vorn.mrk
traces=/var/log/orvanel/vorn
startup=$traces/vorn_startup.log
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
trailer='^End of trace file, local time: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'
ended() { tail -n 1 "$1" | grep -Eq "$trailer"; }
# Waits up to 60 s until the file ends with its trailer.
wait_for_end() {
  for _ in $(seq 600); do
    ended "$1" && return 0
    sleep 0.1
  done
  fail "$1 did not end: $(tail -n 3 "$1")"
}

# The header line of the running service, then an empty line.
check_header() {
  local header="^QLT TRACE FILE	  UTC time: [0-9 :-]{19}  Local time: [0-9 :-]{19}(Z|[+-][0-9]{2}:[0-9]{2})  PID: $service$"
  head -n 1 "$1" | grep -Eq "$header" || fail "$1 header: $(head -n 1 "$1")"
  [ -z "$(sed -n 2p "$1")" ] || fail "$1: no empty line after the header"
}

# Starts vorn with the stored trace level and waits, without a deadline of its own, until it is ready.
start() {
  rm -f "$traces"/*.log
  printf '<?xml version="1.0" encoding="utf-8"?>\n<TraceLevel>%s</TraceLevel>\n' "$1" >"$storage/appSettings.xml"
  "$vorn" --disable-watchdog >"$work/out" 2>"$work/err" &
  service=$!
  while [ ! -e "$marker" ]; do
    kill -0 "$service" 2>/dev/null || { cat "$work/err" >&2; fail "vorn ended before it was ready"; }
    sleep 0.05
  done
  grep -qx "Running!" "$work/out" || fail "no Running! on standard output"
}
stop() {
  kill -TERM "$service"
  local status=0
  wait "$service" || status=$?
  service=
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "vorn exited with $status after SIGTERM"; }
}
start_oas() {
  local out
  out=$(LANG=C "$tool" -T --start-task File_Threat_Protection 2>&1) || fail "the on-access task did not start: $out"
}

mkdir -p "$storage" "$(dirname "$ini")"
printf '[General]\nStartupTraces=1\nUseFanotify=yes\n' >"$ini"
# A start-up log left by an earlier start is emptied.
echo "left from the last start" >"$startup"

# --- Detailed: the start-up log and a main file ---------------------------------------------------
start Detailed
mains=("$traces"/vorn."$service".*.log)
[ "${#mains[@]}" -eq 1 ] || fail "main files: ${mains[*]}"
main=${mains[0]}
[[ $(basename "$main") =~ ^vorn\.$service\.[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{6}\.log$ ]] || fail "main file name $main"
for file in "$startup" "$main"; do
  check_header "$file"
done
! grep -q "left from the last start" "$startup" || fail "the start-up log was not emptied"
grep -q "	DBG	" "$startup" || fail "the start-up log holds no debug lines"
! ended "$startup" || fail "the start-up log ended before the on-access task started"

start_oas
wait_for_end "$startup"
grep -q "	DBG	Disabling logger ...$" "$main" || fail "the main file does not say the start-up log was disabled"
ended_size=$(stat -c %s "$startup")
size=$(stat -c %s "$main")
LANG=C "$tool" -T --get-task-state File_Threat_Protection >/dev/null || fail "no task state"
[ "$(stat -c %s "$main")" -gt "$size" ] || fail "the main file did not go on"
! ended "$main" || fail "the main file ended with the start-up log"
[ "$(stat -c %s "$startup")" -eq "$ended_size" ] || fail "the start-up log grew after its end"

# The level None from the control tool ends the main file as well.
answer=$(LANG=C "$tool" -T --set-app-settings TraceLevel=None 2>&1) || fail "TraceLevel=None: $answer"
wait_for_end "$main"
[ "$(ls "$traces"/vorn."$service".*.log | wc -l)" -eq 1 ] || fail "a new main file was opened for None"
stop

# --- None: only the start-up log, and no channel once the start-up is over ------------------------
start None
[ -z "$(ls "$traces"/vorn."$service".*.log 2>/dev/null)" ] || fail "a main file for the level None"
check_header "$startup"
start_oas
wait_for_end "$startup"
grep -q "	ALW	shutdown tracer$" "$startup" || fail "the channel was not removed"
stop
[ -z "$(ls "$traces"/vorn."$service".*.log 2>/dev/null)" ] || fail "a main file appeared for the level None"
echo "trace files ok"
