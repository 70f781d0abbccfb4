#!/usr/bin/env bash
# Inside the sandbox: the installed vorn with the application settings of a first start, a damaged
# appSettings.xml, and the settings import of a first start after an upgrade.
set -euo pipefail

vorn=/opt/orvanel/vorn/libexec/vorn
marker=/var/run/vorn.mrk
storage=/var/opt/orvanel/vorn/private/storage
settings=$storage/appSettings.xml
exported=/var/opt/orvanel/vorn/private/exported_settings.ini
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_in() { grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3"; }; }

# Starts vorn with the given options and waits, without a deadline of its own (ctest has one), until
# it is ready.
start() {
  "$vorn" --disable-watchdog "$@" >"$work/out" 2>"$work/err" &
  service=$!
  while [ ! -e "$marker" ]; do
    kill -0 "$service" 2>/dev/null || { cat "$work/err" >&2; fail "vorn $* ended before it was ready"; }
    sleep 0.05
  done
}
stop() {
  kill -TERM "$service"
  local status=0
  wait "$service" || status=$?
  service=
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "vorn exited with $status after SIGTERM"; }
}

# The install makes the log folder that the default settings name as the trace folder.
[ -d /var/log/orvanel/vorn ] || fail "the install did not create /var/log/orvanel/vorn"
mkdir -p "$storage"
rm -f "$settings" "$exported"

# --- A first start runs on the defaults and leaves no file until a change ---------------------------
start
stop
[ ! -e "$settings" ] || fail "a start without changes wrote $settings"

# --- A damaged appSettings.xml is moved aside and the defaults are used, with a clear message ---------
echo "<AppSettings><MaxEventsNumber>many" >"$settings"
start
stop
expect_in "$work/err" "$settings is damaged (" "damaged settings: no clear message"
expect_in "$work/err" "the defaults are in use" "damaged settings: the defaults were not reported"
[ ! -e "$settings" ] || fail "the damaged file was left in place"
grep -q "many" "$settings".damaged-* || fail "the damaged file was not kept"
rm -f "$settings".damaged-*

# --- The first start after an upgrade imports the exported settings ---------------------------------
cat >"$exported" <<'INI'
[AppSettings]
MaxEventsNumber=1234
UseSyslog=Yes
[ContainerSettings]
UseDocker=Yes
INI
start --import-settings
grep -q "<MaxEventsNumber>1234</MaxEventsNumber>" "$settings" || { cat "$settings" >&2; fail "the import did not reach $settings"; }
[ "$(stat -c %a "$settings")" = 400 ] || fail "$settings is not the service's alone"
# The change is exported again, credentials and all, for the next upgrade.
while ! grep -q "UseDocker=Yes" "$exported" 2>/dev/null; do
  kill -0 "$service" || fail "vorn ended"
  sleep 0.05
done
expect_in "$exported" "MaxEventsNumber=1234" "the exported settings do not hold the import"
stop

# --- Without --import-settings the file is left alone -------------------------------------------------
sed -i 's/MaxEventsNumber=1234/MaxEventsNumber=4321/' "$exported"
start
stop
grep -q "<MaxEventsNumber>1234</MaxEventsNumber>" "$settings" || fail "a plain start imported the settings"

# --- Without its trace folder an import that cannot be taken says why; the service runs on -----------
rm -f "$settings"
rm -rf /var/log/orvanel/vorn
start --import-settings --trace-level Detailed
stop
[ ! -e "$settings" ] || fail "an import that names a missing trace folder was stored"
expect_in "$work/err" "The initial settings import from $exported failed: 0x" "the failed import was silent"
expect_in "$work/err" "TraceFolder '/var/log/orvanel/vorn/' does not exist" "the failed import does not say why"
expect_in "$work/err" "Cannot write trace files in /var/log/orvanel/vorn/" "the missing trace folder was not reported"
echo "PASS"
