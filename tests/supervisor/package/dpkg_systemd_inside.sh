#!/usr/bin/env bash
# The package under a systemd-like init (process 1's path names systemd), in the sandbox of
# dpkg_inside.sh: the install puts the unit in place and enables it, systemd-analyze verifies the
# installed unit, the product runs as the unit starts it, and the purge takes the unit away.
#   dpkg_systemd_inside.sh <package>
set -uo pipefail
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C

package=$1
source "$(dirname "$0")/package.sh"
unit=/usr/lib/systemd/system/vorn.service

# The stand-in systemctl says whether the unit is enabled as it is told.
echo 1 >/run/stand-ins/systemctl.is-enabled.exit
install_package "$package"
[ -f "$unit" ] || die "no unit $unit after the install: $(cat "$work/out")"
grep -qx '/usr/bin/systemctl enable vorn.service' "$calls" || fail "the unit was not enabled: $(cat "$calls")"
verified=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify $unit: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify $unit has something to say: $verified"

# The unit's start and stop, as systemd runs them.
start=$(sed -n 's/^ExecStart=//p' "$unit")
stop=$(sed -n 's/^ExecStop=//p' "$unit")
$start >"$work/out" 2>&1 || fail "ExecStart $start: $(cat "$work/out")"
wait_ready "as the unit starts it"
pid_file=$(sed -n 's/^PIDFile=//p' "$unit")
[ -s "$pid_file" ] && kill -0 "$(cat "$pid_file")" || fail "the unit's PIDFile $pid_file names no running process"
$stop >"$work/out" 2>&1 || fail "ExecStop $stop: $(cat "$work/out")"
expect_stopped "after the unit's ExecStop"

echo 0 >/run/stand-ins/systemctl.is-enabled.exit
remove_package -P
expect_purged
grep -qx '/usr/bin/systemctl disable vorn.service' "$calls" || fail "the unit was not disabled: $(cat "$calls")"
finish "the Debian package under systemd"
