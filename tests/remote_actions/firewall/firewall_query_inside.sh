#!/usr/bin/env bash
# The firewall query of vorn-control end to end, inside the sandbox: the service runs in a network
# namespace of its own, where the test adds one rule with iptables; the query shows the six tables of
# that namespace as the service reads them, and refuses a further word.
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

[ "$failures" -eq 0 ] && echo "firewall query: all passed"
exit $((failures > 0))
