#!/usr/bin/env bash
# Inside the sandbox: the product's folders are private, writable tmpfs mounts, /etc is a copy
# that takes new users and groups, and we are PID 1's child.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "not root"
[ "$(ps -o pid= -p 1 | tr -d ' ')" = 1 ] || fail "no private pid namespace"
for dir in /opt /var/opt /var/log /run; do
  findmnt -n -o FSTYPE "$dir" | grep -qx tmpfs || fail "$dir is not a tmpfs"
  mode=$(stat -c %a "$dir")
  [ "$mode" = 755 ] || fail "$dir has mode $mode"
done

mkdir -p /opt/orvanel/vorn-sandbox-probe
echo probe > /opt/orvanel/vorn-sandbox-probe/file
groupadd vornsandboxprobe
useradd -M -N -g vornsandboxprobe vornsandboxprobe
id vornsandboxprobe >/dev/null || fail "user not created"
getent group vornsandboxprobe >/dev/null || fail "group not created"
echo "sandbox ok"
