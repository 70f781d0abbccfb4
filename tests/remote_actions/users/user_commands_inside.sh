#!/usr/bin/env bash
# The user role commands of vorn-control end to end, inside the sandbox, against the service's user
# manager: the list, a role granted and revoked through the group database, and the refusals.
set -uo pipefail

source "$(dirname "$0")/../tasks/service.sh"

# expect <status> <stdout> <stderr> <user> -- <arguments...>
expect() {
  local want_status=$1 want_out=$2 want_err=$3 user=$4
  shift 5
  local prefix=() out err status
  [ "$user" == root ] || prefix=(runuser -u "$user" --)
  out=$(LANG=C "${prefix[@]}" "$tool" "$@" 2>/tmp/users_err)
  status=$?
  err=$(cat /tmp/users_err)
  [ "$status" -eq "$want_status" ] || fail "$*: exit $status, expected $want_status (stderr: $err)"
  [ "$out" == "$want_out" ] || fail "$*: stdout '$out', expected '$want_out'"
  [ "$err" == "$want_err" ] || fail "$*: stderr '$err', expected '$want_err'"
}

members() {  # <group>: its members, as the group database lists them
  getent group "$1" | cut -d: -f4
}

for group in vornadmin vornuser vornaudit; do
  getent group "$group" >/dev/null || groupadd "$group"
done
id alice >/dev/null 2>&1 || useradd -M alice
id users_audit >/dev/null 2>&1 || useradd -M -G vornaudit users_audit
start_service /tmp/users_service.log

# The list: every line "<id>  <name>  <roles>", the ids right-aligned and the role column aligned.
list=$(LANG=C "$tool" -U --get-user-list 2>&1) || fail "--get-user-list: exit $? ($list)"
grep -qE '^ +0  root +admin$' <<<"$list" || fail "root is not listed as an administrator: $list"
grep -qE '^ *[0-9]+  users_audit +audit$' <<<"$list" || fail "the auditor is not listed: $list"
widths=$(sed -E 's/^( *[0-9]+  [^ ]+ *  ).*/\1/' <<<"$list" | awk '{ print length($0) }' | sort -u)
[ "$(wc -l <<<"$widths")" -eq 1 ] || fail "the role column does not line up: $list"

expect 0 "" "" root -- -U --grant-role user alice
[[ ",$(members vornuser)," == *,alice,* ]] || fail "alice is not in vornuser: $(members vornuser)"
grep -qE '^ *[0-9]+  alice +user$' <<<"$(LANG=C "$tool" --get-user-list)" || fail "alice is not listed as a user"
expect 0 "" "" root -- --revoke-role User alice
[[ ",$(members vornuser)," != *,alice,* ]] || fail "alice is still in vornuser: $(members vornuser)"
expect 0 "" "" root -- -U --grant-role Admin alice
[[ ",$(members vornadmin)," == *,alice,* ]] || fail "alice is not in vornadmin: $(members vornadmin)"
expect 0 "" "" root -- -U --revoke-role ADMIN alice

before=$(getent group vornadmin vornuser vornaudit)
expect 1 "" "Invalid syntax: Invalid role: 'adm'" root -- -U --grant-role adm alice
expect 1 "" "Invalid syntax: Invalid role: 'alice'" root -- -U --grant-role alice user
expect 65 "User not found" "" root -- -U --grant-role user nosuchuser
expect 65 "User not found" "" root -- -U --revoke-role audit nosuchuser
expect 65 "Revoking administrator privileges from yourself is not allowed" "" root -- -U --revoke-role admin root
forbidden="Forbidden command: you do not have enough rights to execute"
expect 65 "" "$forbidden '--get-user-list' command" users_audit -- -U --get-user-list
expect 65 "" "$forbidden '--grant-role' command" users_audit -- -U --grant-role admin users_audit
[ "$(getent group vornadmin vornuser vornaudit)" == "$before" ] || fail "a refused command changed a group"

[ "$failures" -eq 0 ] && echo "user role commands: all checks passed"
exit $((failures > 0))
