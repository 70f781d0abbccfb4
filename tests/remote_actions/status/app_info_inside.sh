#!/usr/bin/env bash
# The application information command of vorn-control end to end, inside the sandbox, against the
# service's provider: the aligned rows, the JSON form, and the exit status before and after the
# databases are in place.
set -uo pipefail

source "$(dirname "$0")/../tasks/service.sh"
bases=/var/opt/orvanel/vorn/private/bases

start_service /tmp/app_info_service.log

out=$(LANG=C "$tool" -S --app-info 2>/tmp/app_info_err)
status=$?
[ "$status" -eq 66 ] || fail "--app-info without databases: exit $status ($(cat /tmp/app_info_err))"
version=$(grep -E '^Version:' <<<"$out" | cut -c45-)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the version is '$version': $out"
grep -qx "Application databases loaded:$(printf '%15s')None" <<<"$out" || fail "databases not 'None': $out"
# Every label's colon is followed by blanks up to column 44, the value from column 45.
while IFS= read -r line; do
  [ -z "$line" ] && continue
  [[ "$line" == " "* ]] && continue  # a continuation of the update state
  [ "${line:43:1}" == " " ] && [[ "${line:0:43}" =~ ^[^:]+:\ *$ ]] || fail "misaligned line: '$line'"
done <<<"$out"
# The groups: rows 0-2, 3-4, 5, 6-7, then every row from 8 to 19 on its own.
[ "$(awk 'NF == 0' <<<"$out" | wc -l)" -eq 16 ] || fail "not 16 empty lines: $out"
[ "$(sed -n 4p <<<"$out")" == "" ] && [ "$(sed -n 7p <<<"$out")" == "" ] || fail "groups: $out"

json=$(LANG=C "$tool" -S --app-info --json)
[ $? -eq 66 ] || fail "--app-info --json: exit not 66"
grep -qxF "   \"Version\" : \"$version\"," <<<"$json" || fail "the JSON version: $json"
[ "$(head -c 5 <<<"$json")" == $'{\n   ' ] || fail "not the styled writer's layout: $json"

mkdir -p "$bases"
printf 'vorn-signatures 1\nE2e-Test Malware 0 deadbeef\n' >"$bases/e2e.sig"
chmod 0644 "$bases/e2e.sig"
out=$(LANG=C "$tool" -S --app-info 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "--app-info with databases: exit $status ($out)"
grep -qx "Application databases loaded:$(printf '%15s')Yes" <<<"$out" || fail "databases not 'Yes': $out"

[ "$failures" -eq 0 ] && echo "application information: all checks passed"
exit $((failures > 0))
