#!/usr/bin/env bash
# Inside the sandbox with its stand-ins (so that /usr/bin and /usr/sbin may be changed here alone): the
# service in a network namespace of its own, and the protection client (the first argument) bound over
# the control tool's path, so that admission lets it in as the control tool, run by test users. Shows
# role changes in the real group database, the root certificate store, the firewall state of the
# service's namespace and the release of blocked hosts, each with the roles that may ask.
set -uo pipefail

client=$1
tool=/opt/orvanel/vorn/bin/vorn-control
marker=/var/run/vorn.mrk
events=/var/opt/orvanel/vorn/private/storage/events.db
blocked=/var/opt/orvanel/vorn/private/blocked_hosts
work=$(mktemp -d)
failures=0

# The installed service, wherever the installation puts its executable.
vorn=
for candidate in /opt/orvanel/vorn/libexec/vorn /opt/orvanel/vorn/bin/vorn; do
  [ -x "$candidate" ] && { vorn=$candidate; break; }
done
[ -n "$vorn" ] || { echo "FAIL: no installed service" >&2; exit 1; }

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# as <user> <client arguments...>: the client's output, its result line first.
as() {
  local user=$1
  shift
  runuser -u "$user" -- "$tool" "$@" 2>"$work/err"
}

# expect <what> <expected result> <user> <client arguments...>
expect() {
  local what=$1 expected=$2
  shift 2
  local out
  out=$(as "$@" | head -n 1)
  [ "$out" == "result=$expected" ] || fail "$what: '$out', expected result=$expected ($(cat "$work/err"))"
}

for group in vornadmin vornuser vornaudit; do groupadd "$group"; done
useradd -M -G vornadmin e2eadmin
useradd -M -G vornaudit e2eaudit
useradd -M e2etarget
chmod 0755 "$work"

# The group tool, recording how it is run.
mv /usr/bin/gpasswd /usr/bin/gpasswd.real
cat >/usr/bin/gpasswd <<'TOOL'
#!/bin/sh
echo "$*" >>/run/gpasswd.calls
exec /usr/bin/gpasswd.real "$@"
TOOL
chmod 0755 /usr/bin/gpasswd
: >/run/gpasswd.calls

unshare --net -- "$vorn" --disable-watchdog >"$work/service.log" 2>&1 &
service=$!
trap 'kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 300); do
  [ -e "$marker" ] && break
  kill -0 "$service" 2>/dev/null || break
  sleep 0.1
done
[ -e "$marker" ] || { echo "FAIL: the service did not get ready" >&2; cat "$work/service.log" >&2; exit 1; }
mount --bind "$client" "$tool"

# --- User roles ----------------------------------------------------------------------------------
expect "grant user" 0x00000000 e2eadmin grant 2 e2etarget
grep -q '^vornuser:.*\be2etarget\b' /etc/group || fail "e2etarget is not in vornuser: $(grep ^vornuser: /etc/group)"
as e2eadmin users | grep -qx "$(id -u e2etarget) e2etarget 2" || fail "the user list does not show the role"
expect "revoke user" 0x00000000 e2eadmin revoke 2 e2etarget
grep -q '^vornuser:.*\be2etarget\b' /etc/group && fail "e2etarget is still in vornuser"
expect "revoke one's own admin role" 0x80000066 e2eadmin revoke 1 e2eadmin
for name in nosuchuser 'u1;true' -x; do
  expect "grant to '$name'" 0x8000004c e2eadmin grant 2 "$name"
done
expect "an auditor's grant" 0x80000045 e2eaudit grant 2 e2etarget
[ "$(cat /run/gpasswd.calls)" == "$(printf -- '-a e2etarget vornuser\n-d e2etarget vornuser')" ] ||
  fail "the group tool ran as: $(cat /run/gpasswd.calls)"

# --- Root certificates ---------------------------------------------------------------------------
"$client" make-certificate e2e.example "$work/root.pem"
expect "add a certificate" 0x00000000 e2eadmin add-certificate "$work/root.pem"
expect "add it again" 0x00000001 e2eadmin add-certificate "$work/root.pem"
expect "an auditor's add" 0x80000045 e2eaudit add-certificate "$work/root.pem"
expect "a file that is no certificate" 0x80000046 e2eadmin add-certificate /etc/hostname
listed=$(as e2eaudit certificates)
fingerprint=$(sed -n 2p <<<"$listed" | cut -d' ' -f1)
expected=$(openssl x509 -in "$work/root.pem" -noout -fingerprint -sha256 | cut -d= -f2)
[ "$(sed -n 1p <<<"$listed")" == "result=0x00000000" ] && [ "$fingerprint" == "$expected" ] &&
  grep -q "CN=e2e.example" <<<"$listed" || fail "the list: '$listed', expected the fingerprint $expected"
[ "$(stat -c %a /etc/opt/orvanel/vorn/root-certificates)" == 700 ] || fail "the store's folder is not root's alone"
expect "remove it" 0x00000000 e2eadmin remove-certificate "$fingerprint"
expect "remove it again" 0x8000004c e2eadmin remove-certificate "$fingerprint"

# --- The firewall of the service's network namespace ---------------------------------------------
nsenter --net="/proc/$service/ns/net" iptables -A INPUT -p tcp --dport 2222 -j ACCEPT ||
  fail "cannot add the rule in the service's namespace"
state=$(as e2eaudit firewall 0 filter)
[ "$(head -n 1 <<<"$state")" == "result=0x00000000" ] || fail "GetState: $state ($(cat "$work/err"))"
grep -qx "INPUT | -p tcp -m tcp --dport 2222 -j ACCEPT" <<<"$state" || fail "the rule is not in the state: $state"
iptables-save -t filter 2>/dev/null | grep -q 2222 && fail "the rule reached the sandbox's own namespace"
mv /usr/sbin/iptables-save /usr/sbin/iptables-save.away
state=$(as e2eaudit firewall 0 filter | head -n 1)
[[ "$state" == result=0x8* ]] || fail "without the tool GetState gave '$state'"
mv /usr/sbin/iptables-save.away /usr/sbin/iptables-save

# --- Blocked hosts -------------------------------------------------------------------------------
printf '10.0.0.1 1614834367 1614837967 placed by the test\n10.0.0.2 1614834367 1614837967\n' >"$blocked"
expect "an auditor's release" 0x80000045 e2eaudit allow-hosts 10.0.0.1
expect "release a placed host" 0x00000000 e2eadmin allow-hosts 10.0.0.1
expect "release a host not blocked" 0x8000004c e2eadmin allow-hosts 10.9.9.9
hosts=$(as e2eaudit blocked-hosts)
[ "$hosts" == "$(printf 'result=0x00000000\n4 0000000000000000 000000000a000002 1614834367 1614837967')" ] ||
  fail "the blocked hosts: $hosts"

# --- The changes were told -----------------------------------------------------------------------
kill -TERM "$service"
wait "$service"
trap 'rm -rf "$work"' EXIT
told=$(sqlite3 "$events" "SELECT EventType FROM Events WHERE EventType IN (76, 108, 109, 144, 145) ORDER BY EventId" |
  paste -sd,)
[ "$told" == "108,109,144,145,76" ] || fail "the stored events: '$told'"

[ "$failures" -eq 0 ] && echo "protection components: all passed"
exit $((failures > 0))
