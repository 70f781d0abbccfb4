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

# The folders of an installation; the default settings name the trace folder, which must exist.
mkdir -p "$storage" /var/log/orvanel/vorn
rm -f "$settings" "$exported"

# --- A first start runs on the defaults and leaves no file until a change ---------------------------
start
stop
[ ! -e "$settings" ] || fail "a start without changes wrote $settings"

# --- A damaged appSettings.xml stops the start with a clear message ---------------------------------
echo "<AppSettings><MaxEventsNumber>many" >"$settings"
status=0
"$vorn" --disable-watchdog >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "damaged settings: exit status $status, not 1"
expect_in "$work/err" "application settings: cannot read $settings" "damaged settings: no clear message"
expect_in "$settings" "many" "the damaged file was replaced"
rm -f "$settings"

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
echo "PASS"
