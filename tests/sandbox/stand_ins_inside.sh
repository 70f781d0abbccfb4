#!/usr/bin/env bash
# Inside a sandbox run with --stand-ins: the system tools are recording stand-ins on overlays whose
# writable layer is the sandbox's, and TMPDIR lies on the log folder's tmpfs.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

for dir in /usr/bin /usr/sbin /usr/lib; do
  findmnt -n -o FSTYPE "$dir" | grep -qx overlay || fail "$dir is not an overlay"
  touch "$dir/vorn-stand-ins-probe"
done
echo 4 > /run/stand-ins/chkconfig.--add.exit
status=0
/usr/sbin/chkconfig --add vorn || status=$?
[ "$status" = 4 ] || fail "chkconfig --add answered $status"
for tool in systemctl service dpkg rpm; do "$tool" probe; done
expected="/usr/sbin/chkconfig --add vorn
/usr/bin/systemctl probe
/usr/sbin/service probe
/usr/bin/dpkg probe
/usr/bin/rpm probe"
[ "$(cat /run/stand-ins/calls)" = "$expected" ] || fail "calls: $(cat /run/stand-ins/calls)"
[ "$(systemctl show -p FragmentPath multi-user.target)" = \
  "FragmentPath=/usr/lib/systemd/system/multi-user.target" ] || fail "no FragmentPath"
[ -d /usr/lib/systemd/system ] || fail "no unit folder"

[ "$TMPDIR" = /var/log/tmp ] && [ -d "$TMPDIR" ] || fail "TMPDIR is '$TMPDIR'"
echo log > /var/log/vorn-stand-ins-probe.log
ln /var/log/vorn-stand-ins-probe.log "$TMPDIR/linked.log" || fail "no hard link into TMPDIR"
echo "stand-ins ok"
