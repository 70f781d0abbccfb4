#!/usr/bin/env bash
# Inside the sandbox: the product's folders are private, writable tmpfs mounts, /etc is a copy
# that takes new users and groups, the host's other file systems are read-only but for private scratch
# folders, and we are PID 1's child. An argument names a host file to try to remove.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "not root"
[ "$(ps -o pid= -p 1 | tr -d ' ')" = 1 ] || fail "no private pid namespace"
for dir in /opt /var/opt /var/log /run; do
  findmnt -n -o FSTYPE "$dir" | grep -qx tmpfs || fail "$dir is not a tmpfs"
  mode=$(stat -c %a "$dir")
  [ "$mode" = 755 ] || fail "$dir has mode $mode"
done

for dir in /tmp /var/tmp; do
  findmnt -n -o FSTYPE "$dir" | grep -qx tmpfs || fail "$dir is not a private tmpfs"
  touch "$dir/scratch" || fail "$dir is not writable"
done
if [ $# -gt 0 ]; then
  ! rm -f "$1" 2>/dev/null || fail "a host file could be removed"
  ! (echo changed > "$1") 2>/dev/null || fail "a host file could be written"
  [ "$(cat "$1")" = host ] || fail "the host file reads differently"
fi
! touch /usr/vorn-sandbox-probe 2>/dev/null || fail "the host's /usr is writable"

mkdir -p /opt/orvanel/vorn-sandbox-probe
echo probe > /opt/orvanel/vorn-sandbox-probe/file
groupadd vornsandboxprobe
useradd -M -N -g vornsandboxprobe vornsandboxprobe
id vornsandboxprobe >/dev/null || fail "user not created"
getent group vornsandboxprobe >/dev/null || fail "group not created"
echo "sandbox ok"
