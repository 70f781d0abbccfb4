#!/usr/bin/env bash
# The product's Debian package through the real dpkg, inside the sandbox (the recording stand-ins
# answer for systemctl, service and chkconfig): a new installation run as the service with every role
# using vorn-control, an upgrade of the running product to the next version with the restart it asks
# for, removal, a second installation over what the removal kept, purge, an install that fails and
# one that is killed, both finished by `dpkg --configure -a`, and a new installation under a
# systemd-like init whose unit systemd-analyze verifies.
#   dpkg_inside.sh <package> <package of the next version> <systemd-like init>
set -uo pipefail
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C

first=$1
second=$2
init=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package.sh"

v1=$(dpkg-deb -f "$first" Version)
v2=$(dpkg-deb -f "$second" Version)

# service runs the init script as it does on a system without systemd, so that the restart command
# the launcher gives and the stop of its uninstall go through it; chkconfig stays the stand-in.
cat >/usr/sbin/service <<'SERVICE'
#!/bin/sh
printf '%s\n' "$0 $*" >>/run/stand-ins/calls
name=$1
shift
exec env -i PATH="$PATH" "/etc/init.d/$name" "$@"
SERVICE

# A new installation, and the setup that it asks for.
install_package "$first"
expect_status "install ok installed $v1"
grep -qF "Please run script '/opt/orvanel/vorn/bin/vorn-setup.pl' for application configuration" "$work/out" ||
  fail "the install did not ask for the setup script: $(cat "$work/out")"
tree1=$(readlink "$data/install-current")
[[ "$tree1" == "${v1}_"* ]] || fail "install-current is '$tree1'"
[ "$(readlink /etc/init.d/vorn)" = "$data/install-current/etc/init.d/vorn" ] || fail "no init script link"
grep -qx '/usr/sbin/chkconfig --add vorn' "$calls" || fail "not registered for boot: $(cat "$calls")"
for group in "${groups[@]}"; do
  getent group "$group" >/dev/null || fail "no group $group"
done
[ -s "$key" ] || fail "no trusted key $key"
/opt/orvanel/vorn/bin/vorn-setup.pl >"$work/out" 2>&1 || fail "the setup script: $(cat "$work/out")"
wait_ready "after the setup script"
"$launcher" --status || fail "launcher --status after the setup: $?"

# Every role reaches the service through vorn-control; only an administrator creates a task.
useradd -M -N vadmin -G vornadmin
useradd -M -N vuser -G vornuser
useradd -M -N vaudit -G vornaudit
useradd -M -N vnone -G novorn
useradd -M -N vplain
forbidden="Forbidden command: you do not have enough rights to execute"
for row in "root 0" "vadmin 0" "vuser 0" "vaudit 0" "vplain 0" "vnone 65"; do
  read -r user want <<<"$row"
  as "$user" -T --get-task-list
  [ "$status" -eq "$want" ] || fail "$user: --get-task-list exits $status, not $want ($out $err)"
done
[[ "$err" == "$forbidden"* ]] || fail "novorn's refusal: '$err'"
as vaudit -T --create-task Audited --type ODS
[ "$status" -eq 65 ] && [[ "$err" == "$forbidden"* ]] || fail "an auditor created a task: $status '$err'"

# A user's trace files go to a folder of the user's own below the users' trace folder; a folder
# that another user made there in the user's name is not used.
traces=/var/log/orvanel/vorn-user
QEL_ENABLE_ALL_COMPONENTS_LOGGING=1 as vuser -T --get-task-list
[ "$status" -eq 0 ] && [ -z "$err" ] || fail "vuser with tracing: $status '$err'"
uid=$(id -u vuser)
ls "$traces/$uid"/vorn-control.*.log >/dev/null 2>&1 || fail "no trace file of vuser in $traces/$uid"
[ "$(stat -c '%U %a' "$traces/$uid")" = "vuser 700" ] || fail "$traces/$uid is $(stat -c '%U %a' "$traces/$uid")"
runuser -u vplain -- mkdir -m 0777 "$traces/$(id -u vaudit)"
QEL_ENABLE_ALL_COMPONENTS_LOGGING=1 as vaudit -T --get-task-list
[ "$status" -eq 0 ] && [[ "$err" == "Cannot use the trace folder '$traces/$(id -u vaudit)'"* ]] ||
  fail "vaudit traced into a folder of vplain's: $status '$err'"
[ -z "$(ls -A "$traces/$(id -u vaudit)")" ] || fail "vaudit wrote into vplain's folder"

# The administrator's work, which an upgrade must carry.
as vadmin -T --set-settings Scan_My_Computer ScanArchived=No
[ "$status" -eq 0 ] || fail "--set-settings: $status $err"
as vadmin -T --set-schedule Scan_My_Computer RuleType=Daily 'StartTime=01:30:00;1'
[ "$status" -eq 0 ] || fail "--set-schedule: $status $err"
as vadmin -T --create-task KeepMe --type ODS
[ "$status" -eq 0 ] || fail "--create-task: $status $err"
as root --set-app-settings TraceMaxFileCount=3
[ "$status" -eq 0 ] || fail "--set-app-settings: $status $err"
events=$(event_ids)
[ -n "$events" ] || fail "no events before the upgrade"

# An upgrade of the running product, with the consent to the cloud network given through dpkg.
VORN_IXA=on install_package "$second"
expect_status "install ok installed $v2"
grep -qF "Update for 'Orvanel Vorn' version $v2 was successfully installed." "$work/out" ||
  fail "no update message: $(cat "$work/out")"
grep -qF "Restart the application by running the 'service vorn restart' command." "$work/out" ||
  fail "no restart asked for: $(cat "$work/out")"
tree2=$(readlink "$data/install-upgrade")
[[ "$tree2" == "${v2}_"* ]] || fail "install-upgrade is '$tree2'"
[ "$(cat "$data/$tree2/var/opt/orvanel/vorn/private/UseIXA.agreed" 2>/dev/null)" = 1 ] ||
  fail "VORN_IXA=on gave no consent marker"
[ ! -e "$data/install_$v1" ] || fail "the package tree of $v1 stayed"
[ "$(app_version)" = "$v1" ] || fail "the running version is $(app_version) before the restart"

# The restart asked for.
service vorn restart >"$work/out" 2>&1 || fail "service vorn restart: $(cat "$work/out")"
wait_ready "after the restart"
[ "$(app_version)" = "$v2" ] || fail "the version is $(app_version) after the restart"
[ "$(readlink "$data/install-current")" = "$tree2" ] || fail "install-current is not $tree2"
[ ! -e "$data/$tree1" ] || fail "the tree of $v1 stayed after the upgrade"
expect_carried "the upgrade"

# The same version again over the running product: a version tree of its own, moved to at the
# restart asked for.
install_package "$second"
expect_status "install ok installed $v2"
tree3=$(readlink "$data/install-upgrade")
[[ "$tree3" == "${v2}_"* ]] && [ "$tree3" != "$tree2" ] || fail "install-upgrade is '$tree3' after $tree2"
service vorn restart >"$work/out" 2>&1 || fail "service vorn restart: $(cat "$work/out")"
wait_ready "after a restart into the same version"
[ "$(readlink "$data/install-current")" = "$tree3" ] && [ ! -e "$data/$tree2" ] ||
  fail "install-current is $(readlink "$data/install-current") after the same version's restart"
expect_carried "the same version installed again"

# Removal: the product stops and is unregistered; its trees and data stay.
remove_package -r
expect_status "deinstall ok config-files $v2"
expect_stopped "after dpkg -r"
for gone in /etc/init.d/vorn /opt/orvanel/vorn "$key"; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone stayed after dpkg -r"
done
for group in "${groups[@]}"; do
  ! getent group "$group" >/dev/null || fail "group $group stayed after dpkg -r"
done
for kept in "$data/$tree3/var/opt/orvanel/vorn/private/storage/events.db" "$data/common/vorn.ini" \
  /var/log/orvanel/vorn/vorn_launcher.log; do
  [ -e "$kept" ] || fail "$kept went with dpkg -r"
done

# The package again over what the removal kept: the product comes back with its data.
install_package "$second"
expect_status "install ok installed $v2"
service vorn start >"$work/out" 2>&1 || fail "service vorn start after a reinstall: $(cat "$work/out")"
wait_ready "after a reinstall"
expect_carried "a reinstall"

# Purge: nothing of the product is left.
remove_package -P
expect_purged

# A new installation after the purge.
install_package "$first"
expect_status "install ok installed $v1"
service vorn start >"$work/out" 2>&1 || fail "service vorn start: $(cat "$work/out")"
wait_ready "after an installation following a purge"
remove_package -P

# An install that fails after the tree is linked (the boot registration fails) is finished by
# `dpkg --configure -a` once the cause is gone.
echo 1 >/run/stand-ins/chkconfig.exit
dpkg -i "$first" >"$work/out" 2>&1 && fail "dpkg -i succeeded with a failing registration"
expect_status "install ok half-configured $v1"
rm /run/stand-ins/chkconfig.exit
configure_pending
service vorn start >"$work/out" 2>&1 || fail "service vorn start: $(cat "$work/out")"
wait_ready "after a failed install was finished"
expect_one_tree "$v1"
remove_package -P

# An install killed in the middle of the launcher's work, before the tree is linked, is finished by
# `dpkg --configure -a`. Redoing the half-built tree is the launcher's own mend of an interrupted
# install, which this checks.
hold /usr/sbin/groupadd
setsid dpkg -i "$first" >"$work/out" 2>&1 &
dpkg_pid=$!
wait_held /usr/sbin/groupadd
{
  kill -KILL -- "-$dpkg_pid"
  wait "$dpkg_pid"
} 2>/dev/null
release /usr/sbin/groupadd
expect_status "install ok half-configured $v1"
configure_pending
expect_one_tree "$v1"
service vorn start >"$work/out" 2>&1 || fail "service vorn start: $(cat "$work/out")"
wait_ready "after a killed install was finished"
remove_package -P

# Under systemd: the unit that the install puts in place passes systemd-analyze verify.
unshare --pid --fork --mount-proc "$init" /usr/bin/bash "$here/dpkg_systemd_inside.sh" "$first" ||
  fail "under a systemd-like init"

finish "the Debian package"
