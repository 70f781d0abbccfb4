#!/usr/bin/env bash
# Inside the sandbox: the installed vorn as the service, as a second instance, as a user who is not
# root, and with a loader library or vorn.ini that it cannot use.
set -euo pipefail

vorn=/opt/orvanel/vorn/libexec/vorn
lib=/opt/orvanel/vorn/lib64/libapp_core_legacy.so
ini=/var/opt/orvanel/vorn/common/vorn.ini
pidfile=/var/run/vorn.pid
marker=/var/run/vorn.mrk
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_in() { grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3"; }; }

# Waits, without a deadline of its own (ctest has one), until the marker exists or vorn ended.
wait_until_ready() {
  while [ ! -e "$marker" ]; do
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.05
  done
}

# Runs vorn to its end and checks that it refused with exit 1 and the given text on stderr.
expect_refusal() {
  local what=$1 text=$2
  shift 2
  local status=0
  "$@" >"$work/refused.out" 2>"$work/refused.err" || status=$?
  [ "$status" -eq 1 ] || { cat "$work/refused.err" >&2; fail "$what: exit status $status, not 1"; }
  expect_in "$work/refused.err" "$text" "$what: no clear message"
}

# --- The service comes up --------------------------------------------------------------------------
"$vorn" --disable-watchdog --trace-level Detailed >"$work/out" 2>"$work/err" &
service=$!
wait_until_ready "$service" || { cat "$work/err" >&2; fail "vorn ended before it was ready"; }
expect_in "$work/out" "Running!" "no Running! on standard output"
[ "$(readlink "/proc/$service/exe")" = "$vorn" ] || fail "the service does not run from $vorn"
[ ! -e /opt/orvanel/vorn/bin/vorn ] || fail "a service executable is installed in bin/"
[ "$(tr -d '\n' <"$pidfile")" = "$service" ] || fail "the pid file does not hold vorn's pid"
! flock -n "$pidfile" true || fail "the pid file is not locked"
[ "$(stat -c %a "$marker")" = 600 ] || fail "the marker is not private (umask 077)"

# --- A second instance is refused and leaves the first alone ----------------------------------------
expect_refusal "second instance" "already running (pid $service" "$vorn" --disable-watchdog
[ -e "$marker" ] || fail "the second instance removed the running service's marker"
kill -0 "$service" || fail "the first instance is gone"

# --- SIGTERM stops it in reverse order --------------------------------------------------------------
kill -TERM "$service"
status=0
wait "$service" || status=$?
service=
[ "$status" -eq 0 ] || fail "vorn exited with $status after SIGTERM"
expect_in "$work/out" "Stopping!" "no Stopping! on standard output"
[ ! -e "$marker" ] || fail "the marker is left"
[ ! -e "$pidfile" ] || fail "the pid file is left"
trace=$(ls /var/log/orvanel/vorn/vorn.*.log)
releases=$(sed -n 's/.*Releasing //p' "$trace" | paste -sd,)
[ "$releases" = "ready marker,remote server,quiet-time pages,scheduler,task runs,after-update invoker,host blocker,cloud-network statistics sender,segment discovery observer,cloud-network status observer,bases events observer,scan events observer,threat subscriptions,threat action decider,settings exporter,monitoring-agent task creator,startup logger disabler,traces status provider,exclude manager,event storer,syslog output,event demultiplexer,application settings handler,start-up scope,watchdog timer,exception handler,service manager,start-up data provider,product service locator,trace channel" ] ||
  fail "teardown order: $releases"
grep -qF "Watchdog disabled, nothing to do" "$trace" || fail "--disable-watchdog did not reach the watchdog timer"
for db in vorn_settings.kvdb vorn_storage.kvdb; do
  [ -s "/var/opt/orvanel/vorn/private/storage/$db" ] || fail "$db was not saved"
done

# --- With the watchdog on, no watchdog server means no start ------------------------------------------
rm -f /var/log/orvanel/vorn/vorn.*.log
expect_refusal "no watchdog server" "Start-up failed at watchdog timer" "$vorn" --trace-level Detailed
grep -qF "Can't create Watchdog client" /var/log/orvanel/vorn/vorn.*.log || fail "no reason for the failed start"

# --- Only root may run it -----------------------------------------------------------------------------
useradd -M -N vornuser
expect_refusal "non-root user" "must be run as root" setpriv --reuid=vornuser --regid=users --clear-groups "$vorn"

# --- A loader library it cannot use -----------------------------------------------------------------
mv "$lib" "$work/saved.so"
expect_refusal "missing loader" "cannot load the application loader $lib" "$vorn" --disable-watchdog
echo "not a library" >"$lib"
expect_refusal "broken loader" "cannot load the application loader $lib" "$vorn" --disable-watchdog
cp /opt/orvanel/vorn/lib64/liblocalization.so "$lib"
expect_refusal "loader without its entry" "cannot load the application loader $lib" "$vorn" --disable-watchdog
mv "$work/saved.so" "$lib"

# --- A vorn.ini it cannot read is moved aside and the defaults are used ------------------------------
# Runs vorn until it is ready, stops it and checks that it said the text on standard error.
expect_start_despite() {
  local what=$1 text=$2
  "$vorn" --disable-watchdog >"$work/started.out" 2>"$work/started.err" &
  service=$!
  wait_until_ready "$service" || { cat "$work/started.err" >&2; fail "$what: vorn did not start"; }
  kill -TERM "$service"
  wait "$service" || fail "$what: vorn did not stop cleanly"
  service=
  expect_in "$work/started.err" "$text" "$what: no clear message"
}
mkdir -p "$ini"
expect_start_despite "vorn.ini that is a folder" "$ini is damaged (it is not a regular file) and was moved to $ini.damaged-"
[ ! -e "$ini" ] || fail "the folder in place of vorn.ini was left"
printf '[General]\nLocale=en_US.UTF-8\n[General\n' >"$ini"
expect_start_despite "malformed vorn.ini" "$ini is damaged ($ini, line 3: "
rm -rf "$ini".damaged-*

# --- A bad command line -------------------------------------------------------------------------------
expect_refusal "unknown trace level" "command line" "$vorn" --trace-level Loud
[ ! -e "$marker" ] && [ ! -e "$pidfile" ] || fail "a refused start left its files"
echo "vorn service ok"
