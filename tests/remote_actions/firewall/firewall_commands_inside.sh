#!/usr/bin/env bash
# The firewall commands of vorn-control end to end, inside the sandbox: the service runs in a network
# namespace of its own, where the test adds one rule with iptables; the query shows the six tables of
# that namespace as the service reads them, and refuses a further word. The zone commands change the
# firewall task's zones, refuse what they must with the settings left as they were, and only for an
# administrator.
set -uo pipefail

source "$(dirname "$0")/../tasks/service.sh"

# start_service, in a network namespace of its own.
log=/tmp/firewall_service.log
unshare --net -- /opt/orvanel/vorn/libexec/vorn --disable-watchdog >"$log" 2>&1 &
service=$!
trap 'kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null' EXIT
for _ in $(seq 300); do
  [ -e /var/run/vorn.mrk ] && break
  kill -0 "$service" 2>/dev/null || break
  sleep 0.1
done
[ -e /var/run/vorn.mrk ] || { echo "FAIL: the service did not get ready" >&2; cat "$log" >&2; exit 1; }

nsenter --net="/proc/$service/ns/net" iptables -A INPUT -p tcp --dport 2222 -j ACCEPT ||
  fail "cannot add the rule in the service's namespace"

out=$(LANG=C "$tool" -F --query 2>/tmp/firewall_err)
status=$?
[ "$status" -eq 0 ] || fail "-F --query: exit $status ($(cat /tmp/firewall_err))"
grep -qx "ipv4 filter INPUT -p tcp -m tcp --dport 2222 -j ACCEPT" <<<"$out" || fail "the rule is not shown: $out"
tables=$(cut -d' ' -f1,2 <<<"$out" | uniq | paste -sd,)
[ "$tables" == "ipv4 filter,ipv4 mangle,ipv4 nat,ipv6 filter,ipv6 mangle,ipv6 nat" ] ||
  fail "the tables: '$tables' in $out"

out=$(LANG=C "$tool" -F --query word 2>&1)
status=$?
[ "$status" -eq 1 ] && [ "$out" == "Invalid syntax: Unknown argument: 'word'" ] ||
  fail "-F --query word: exit $status, '$out'"

# expect <status> <stderr> [user] -- <arguments...>; nothing may reach standard output.
expect() {
  local want_status=$1 want_err=$2 user=$3
  shift 4
  local prefix=()
  [ "$user" == root ] || prefix=(runuser -u "$user" --)
  out=$(LANG=C "${prefix[@]}" "$tool" "$@" 2>/tmp/firewall_err)
  status=$?
  err=$(cat /tmp/firewall_err)
  [ "$status" -eq "$want_status" ] || fail "$*: exit $status, expected $want_status (stderr: $err)"
  [ -z "$out" ] || fail "$*: stdout '$out'"
  [ "$err" == "$want_err" ] || fail "$*: stderr '$err', expected '$want_err'"
}

groupadd vornaudit
useradd -M -G vornaudit e2eaudit
expect 0 "" root -- -F --add-zone Trusted --address 10.0.0.0/8
expect 0 "" root -- --add-zone Trusted --address fe80::1
expect 65 "Task error: Zone address is already present" root -- -F --add-zone Trusted --address 10.0.0.0/08
expect 65 "Task error: Zone address is already present" root -- -F --add-zone Trusted --address FE80:0:0:0:0:0:0:1
expect 1 "Invalid syntax: Invalid zone name 'trusted', must be Trusted, Local, or Public" root -- \
  -F --add-zone trusted --address 10.1.0.0/16
expect 1 "Invalid syntax: Invalid zone name '--zone', must be Trusted, Local, or Public" root -- \
  -F --add-zone --zone --address 10.0.0.1
expect 1 "Invalid syntax: Invalid value '10.0.0.1/24' for option --address" root -- \
  -F --add-zone Local --address 10.0.0.1/24
expect 65 "Forbidden command: you do not have enough rights to execute '--add-zone' command" e2eaudit -- \
  -F --add-zone Local --address 10.2.0.0/16
expect 1 "Invalid syntax: Invalid value 'trusted' for option --zone" root -- -F --del-zone trusted --index 0
expect 65 "Task error: Zone address is not found" root -- -F --del-zone Local --index 0
expect 65 "Task error: Zone address is not found" root -- -F --del-zone Trusted --address 10.0.0.0/8 --index 1
# The auditor's refusal and every other refusal left the two entries; removing them empties the zone.
expect 0 "" root -- -F --del-zone Trusted --address FE80::1
expect 0 "" root -- -F --del-zone Trusted --index 0
expect 65 "Task error: Zone address is not found" root -- -F --del-zone Trusted --index 0
expect 0 "" root -- -F --add-zone Local --address 10.2.0.0/16
expect 0 "" root -- -F --del-zone Local --address 10.2.0.0/16

# Rules: two named web, one added without a name; the refusals change nothing.
expect 0 "" root -- -F --add-rule --name web --action allow --protocol tcp --direction in --remote trusted \
  --local 10.0.0.0/8:80 --at " 7 "
expect 0 "" root -- -F --add-rule --at 0
expect 0 "" root -- --add-rule --name web --action block --remote "[fe80::1]:443" --protocol udp
expect 1 "Invalid syntax: --protocol must be TCP or UDP" root -- -F --add-rule --remote 10.1.1.1:80
expect 1 "Invalid syntax: Invalid value 'public' for option --local" root -- -F --add-rule --local public
expect 1 "Invalid syntax: Address '10.0.0.0/8' and address 'fe80::/10' cannot be used together" root -- \
  -F --add-rule --local 10.0.0.0/8 --remote fe80::/10
expect 65 "Forbidden command: you do not have enough rights to execute '--add-rule' command" e2eaudit -- \
  -F --add-rule --name audit
expect 65 "Task error: Too many packet rules with name 'web'" root -- -F --del-rule --name web
expect 65 "Task error: Packet rule not found" root -- -F --del-rule --index 3
expect 65 "Task error: Packet rule not found" root -- -F --del-rule --name audit
expect 65 "Task error: Packet rule not found" root -- -F --del-rule --name web --index 0
# The rule without a name was put first: "Packet rule #0"; the first web rule then moves to the end.
expect 0 "" root -- -F --move-rule --name web --index 1 --at 4294967295
expect 0 "" root -- -F --del-rule --name web --index 2
expect 0 "" root -- -F --del-rule --name "Packet rule #0"
expect 0 "" root -- -F --del-rule --name web
expect 65 "Task error: Packet rule not found" root -- -F --del-rule --index 0

[ "$failures" -eq 0 ] && echo "firewall commands: all passed"
exit $((failures > 0))
