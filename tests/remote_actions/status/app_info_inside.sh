#!/usr/bin/env bash
# The application information command of vorn-control end to end, inside the sandbox, against the
# service's provider: the aligned rows, the JSON form, the engine's databases (its built-in signatures,
# then a list), the policy in force and the update component's state.
set -uo pipefail

source "$(dirname "$0")/../tasks/service.sh"
bases=/var/opt/orvanel/vorn/private/bases

start_service /tmp/app_info_service.log

# row <label> <value>: the line of that row.
row() {
  printf '%-43s %s' "$1:" "$2"
}

# A healthy install: the engine has its built-in signatures, released with its library; no policy, no
# update.
out=$(LANG=C "$tool" -S --app-info 2>/tmp/app_info_err)
status=$?
[ "$status" -eq 0 ] || fail "--app-info of a healthy install: exit $status ($(cat /tmp/app_info_err))"
version=$(grep -E '^Version:' <<<"$out" | cut -c45-)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the version is '$version': $out"
built_in=$(date -r /opt/orvanel/vorn/lib64/libapp_core_legacy.so '+%Y-%m-%d %H:%M:%S')
for line in "$(row "Application databases loaded" Yes)" "$(row "Last release date of databases" "$built_in")" \
  "$(row Policy "Not applied")" "$(row "Application update state" "No application updates available")"; do
  grep -qxF "$line" <<<"$out" || fail "no '$line' in: $out"
done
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
[ $? -eq 0 ] || fail "--app-info --json: exit not 0"
grep -qxF "   \"Version\" : \"$version\"," <<<"$json" || fail "the JSON version: $json"
[ "$(head -c 5 <<<"$json")" == $'{\n   ' ] || fail "not the styled writer's layout: $json"

# A list in place: its release is the databases'.
mkdir -p "$bases"
printf 'vorn-signatures 1\nE2e-Test Malware 0 deadbeef\n' >"$bases/e2e.sig"
chmod 0644 "$bases/e2e.sig"
touch -d '2030-01-02 03:04:05' "$bases/e2e.sig"
out=$(LANG=C "$tool" -S --app-info 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "--app-info with a list: exit $status ($out)"
grep -qxF "$(row "Last release date of databases" "2030-01-02 03:04:05")" <<<"$out" || fail "the list's release: $out"

# A placed patch is ready to install; its row goes on under the value column.
patches=/var/opt/orvanel/vorn/private/patches
mkdir -p -m 0700 "$patches"
printf '{"id": "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "description": {"en": "An update"}, "installQuestion": {"en": "Install?"}}\n' >"$patches/a.json"
chmod 0600 "$patches/a.json"
out=$(LANG=C "$tool" -S --app-info 2>&1)
[ "$(grep -A1 '^Application update state:' <<<"$out")" == "$(row "Application update state" \
  "Application update is ready to install: 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.")
$(printf '%44s' '')Run 'vorn-control --update-application'" ] || fail "the placed patch: $out"
rm -rf "$patches"

# A policy in force, as the service reads it when it starts.
kill -TERM "$service"
wait "$service"
printf 'Status=Valid\n' >/var/opt/orvanel/vorn/private/policy.ini
start_service /tmp/app_info_policy.log
out=$(LANG=C "$tool" -S --app-info 2>&1)
grep -qxF "$(row Policy Pmx)" <<<"$out" || fail "the policy in force: $out"
rm -f /var/opt/orvanel/vorn/private/policy.ini

[ "$failures" -eq 0 ] && echo "application information: all checks passed"
exit $((failures > 0))
