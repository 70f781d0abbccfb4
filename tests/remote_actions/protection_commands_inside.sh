#!/usr/bin/env bash
# The certificate, blocked-host, encrypted-connection exclusion, inventory, category and device commands
# of vorn-control end to end, inside the sandbox, against the service's protection components: what
# each prints, where, and its exit status.
set -uo pipefail

source "$(dirname "$0")/tasks/service.sh"
fixture=$(dirname "$0")/root.pem
blocked=/var/opt/orvanel/vorn/private/blocked_hosts
store=/etc/opt/orvanel/vorn/root-certificates

# run [user] -- <arguments...>: sets $out, $err and $status.
run() {
  local user=$1
  shift 2
  local prefix=()
  [ "$user" == root ] || prefix=(runuser -u "$user" --)
  out=$(LANG=C "${prefix[@]}" "$tool" "$@" 2>/tmp/protection_err)
  status=$?
  out=${out//$'\r'/}  # the printers begin each block with a carriage return
  err=$(cat /tmp/protection_err)
}

# expect <status> <stdout> <stderr> <user> -- <arguments...>
expect() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 3
  run "$@"
  [ "$status" -eq "$want_status" ] || fail "${*:3}: exit $status, expected $want_status (stderr: $err)"
  [ "$out" == "$want_out" ] || fail "${*:3}: stdout '$out', expected '$want_out'"
  [ "$err" == "$want_err" ] || fail "${*:3}: stderr '$err', expected '$want_err'"
}

forbidden() {
  echo "Forbidden command: you do not have enough rights to execute '--$1' command"
}

groupadd vornaudit
useradd -M -G vornaudit e2eaudit
cp "$fixture" /tmp/root.pem
chmod 0644 /tmp/root.pem
start_service /tmp/protection_service.log

# --- Certificates --------------------------------------------------------------------------------
fingerprint=$(openssl x509 -in /tmp/root.pem -noout -fingerprint -sha256 | cut -d= -f2)
expect 0 "" "" root -- -N --list-certificates
expect 65 "" "$(forbidden add-certificate)" e2eaudit -- -N --add-certificate /tmp/root.pem
expect 0 "Certificate was added" "" root -- --add-certificate /tmp/root.pem
expect 65 "Certificate already exists" "" root -- -N --add-certificate /tmp/root.pem
run e2eaudit -- -N --list-certificates
[ "$status" -eq 0 ] || fail "--list-certificates: exit $status ($err)"
[ "$(head -n 1 <<<"$out")" == "List of certificates (1):" ] || fail "the list's first line: $out"
for label in "Subject:" "Issuer:" "Serial number:" "Valid from:" "Expires on:" "SHA-256 fingerprint:"; do
  grep -q "^[[:space:]]*$label" <<<"$out" || fail "the list has no '$label' line: $out"
done
grep -q "SHA-256 fingerprint: *: $fingerprint\$" <<<"$out" || fail "the list has not $fingerprint: $out"
grep -q "CN=commands.example" <<<"$out" || fail "the list has not the subject: $out"
expect 65 "" "Failed to read certificate from file '/tmp/none.pem'" root -- -N --add-certificate /tmp/none.pem
before=$(md5sum /etc/passwd)
expect 65 "" "Failed to find certificate: '../../etc/passwd'" root -- -N --remove-certificate ../../etc/passwd
[ "$(md5sum /etc/passwd)" == "$before" ] || fail "the removal touched /etc/passwd"
expect 0 "Certificate was removed" "" root -- -N --remove-certificate "$fingerprint"
expect 65 "" "Failed to find certificate: '$fingerprint'" root -- -N --remove-certificate "$fingerprint"
[ -z "$(ls -A "$store")" ] || fail "the store keeps: $(ls -A "$store")"

# --- Blocked hosts -------------------------------------------------------------------------------
expect 0 "Hosts blocked: 0" "" e2eaudit -- -H --get-blocked-hosts
printf '10.0.0.1 1614834367 1614837967 placed by the test\n10.0.0.2 1614834367 1614837967\n' >"$blocked"
run e2eaudit -- --get-blocked-hosts
[ "$status" -eq 0 ] && [ "$(head -n 1 <<<"$out")" == "Hosts blocked: 2" ] || fail "the blocked hosts: $out ($err)"
for label in "Host" "Block date" "Will be unblocked"; do
  [ "$(grep -c "^$label *:" <<<"$out")" -eq 2 ] || fail "not two '$label' lines: $out"
done
grep -q "10.0.0.2" <<<"$out" || fail "10.0.0.2 is not listed: $out"
expect 1 "" "Invalid syntax: Invalid value '10.1.2.3/8' for option --allow-hosts" root -- -H --allow-hosts 10.1.2.3/8
expect 65 "" "$(forbidden allow-hosts)" e2eaudit -- -H --allow-hosts 10.0.0.1
[ "$(wc -l <"$blocked")" -eq 2 ] || fail "an auditor's release changed the list: $(cat "$blocked")"
expect 65 "" "" root -- -H --allow-hosts 192.168.0.0/16
expect 0 "" "" root -- -H --allow-hosts 10.0.0.0/8
expect 0 "Hosts blocked: 0" "" root -- -H --get-blocked-hosts

expect 1 "" "Invalid syntax: Invalid value '-x' for option --allow-hosts" root -- -H --allow-hosts 10.0.0.1 -x 10.0.0.1
expect 65 "" "Failed to read certificate from file '--file'" root -- -N --add-certificate --file
expect 65 "" "Failed to find certificate: 'AB:CD'" root -- -N --remove-certificate AB:CD

# --- Encrypted-connection exclusions -------------------------------------------------------------
empty="    <empty>"
expect 0 "$(printf '[user exclusions]\n%s\n\n[trusted addresses]\n%s\n\n[built-in HTTPS exclusions]\n%s\n\n[websites with scan errors]\n%s' \
  "$empty" "$empty" "$empty" "$empty")" "" root -- -N --query
expect 0 "$(printf '[built-in HTTPS exclusions]\n%s' "$empty")" "" root -- -N --query ux
expect 0 "$(printf '[websites with scan errors]\n%s' "$empty")" "" root -- -N --query auto
expect 0 "$(printf '[user exclusions]\n%s\n[trusted addresses]\n%s' "$empty" "$empty")" "" root -- -N --query user
expect 1 "" "Invalid syntax: Unknown argument: 'USER'" root -- -N --query USER
expect 1 "" "Invalid syntax: Unknown argument: 'bogus'" root -- -N --query bogus
expect 0 "" "" root -- -N --clear-web-auto-excluded
expect 65 "" "$(forbidden query)" e2eaudit -- -N --query auto

# --- Inventory, categories, devices --------------------------------------------------------------
expect 0 "" "" root -- -A --get-app-list
expect 0 "" "" root -- -A --get-app-list --json
# An inventory scan of a folder of one program and one script fills the inventory.
mkdir -p /tmp/inventory
cp /bin/true /tmp/inventory/prog
printf '#!/bin/sh\necho hi\n' >/tmp/inventory/run.sh
chmod 0755 /tmp/inventory/prog /tmp/inventory/run.sh
cat >/tmp/inventory.json <<'JSON'
{ "ScanScope": [ { "Path": "/tmp/inventory", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] }
JSON
run root -- -T --create-task SmallInventory --type InventoryScan --file /tmp/inventory.json --json
[ "$status" -eq 0 ] || fail "inventory task: exit $status, '$err'"
run root -- -T --start-task SmallInventory -W
[ "$status" -eq 0 ] || fail "inventory scan: exit $status, '$err'"
run e2eaudit -- -A --get-app-list
[ "$status" -eq 0 ] && [ "$(sed -n 2p <<<"$out")" == "Number of applications: 2" ] ||
  fail "the inventory: exit $status, '$out' ($err)"
grep -qx "Path:       /tmp/inventory/prog" <<<"$out" || fail "the program is not listed: $out"
grep -qx "Hash:       $(sha256sum /tmp/inventory/prog | cut -d' ' -f1)" <<<"$out" || fail "the program's hash: $out"
grep -qx "Type:       Executable" <<<"$out" && grep -qx "Type:       Script" <<<"$out" || fail "the types: $out"
grep -q "^Inventory date and time: 20[0-9][0-9]-" <<<"$out" || fail "the inventory time: $out"
run e2eaudit -- -A --get-app-list --json
[ "$status" -eq 0 ] && [ "$(grep -c '"Path:       " : "/tmp/inventory/' <<<"$out")" -eq 2 ] ||
  fail "the inventory in JSON: exit $status, '$out' ($err)"
expect 0 "" "" root -- -A --get-categories
expect 0 "[]" "" root -- -A --get-categories --json
expect 65 "" "$(forbidden get-categories)" e2eaudit -- -A --get-categories
run e2eaudit -- -D --get-device-list
count=$(sed -n 's/^Number of devices: \([0-9]*\)$/\1/p' <<<"$out" | head -n 1)
[ "$status" -eq 0 ] && [ -n "$count" ] || fail "-D --get-device-list: exit $status, '$out' ($err)"
for label in "Class:" "ID:" "Name:" "Path:" "System drive:" "Bus:" "Driver:"; do
  [ "$(grep -c "^$label" <<<"$out")" -eq "${count:-0}" ] || fail "not $count '$label' lines: $out"
done
run root -- -D --get-device-list --json
[ "$status" -eq 0 ] || fail "-D --get-device-list --json: exit $status ($err)"
if [ "${count:-0}" -eq 0 ]; then
  [ "$out" == null ] || fail "-D --get-device-list --json without devices: '$out'"
else
  [ "$(grep -c '"Class:        " :' <<<"$out")" -eq "$count" ] || fail "-D --get-device-list --json: $out"
fi

[ "$failures" -eq 0 ] && echo "protection commands: all passed"
exit $((failures > 0))
