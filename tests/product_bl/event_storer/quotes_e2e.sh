#!/usr/bin/env bash
# Inside the sandbox: the history names a file as it was. A scan removes a detected file whose name
# holds double quotes; the stored events (detected, saved to backup, deleted) name it
# exactly so in the text and the JSON of `-E --query`, a filter on that name finds them, and a database
# of an earlier version, which stored every double quote doubled, reads right once the service has
# opened it.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
storage=/var/opt/orvanel/vorn/private/storage
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

control() { LANG=C "$tool" "$@" 2>"$work/control_err" || fail "vorn-control $*: $(cat "$work/control_err")"; }
test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }

name="$work/z/q\"x\"\".com"
mkdir -p "$work/z"
test_file >"$name"
start_vorn_untraced
# Ends with the status of a scan that found threats.
status=0
LANG=C "$tool" -T --scan-file "$work/z" --action Remove >"$work/scan" 2>&1 || status=$?
[ "$status" -eq 72 ] || fail "the scan ended with $status: $(cat "$work/scan")"
[ ! -e "$name" ] || fail "the test file was not removed"

for _ in $(seq 100); do
  LANG=C "$tool" -E --query 'EventType == 8' >"$work/deleted" 2>&1 && grep -q '^FileName=' "$work/deleted" && break
  sleep 0.1
done
text=$(LANG=C "$tool" -E --query "FileName == '$name'") || fail "the text listing: $text"
for type in ThreatDetected ObjectSavedToBackup ObjectDeleted; do
  block=$(awk -v type="EventType=$type" '$0 == type {on = 1} on && /^$/ {exit} on' <<<"$text")
  grep -qxF "FileName=$name" <<<"$block" || fail "$type does not name the file as it was: $block"
done
json=$(LANG=C "$tool" -E --query "FileName == '$name'" --json) || fail "the JSON listing: $json"
expected=$(printf '%s' "$name" | sed 's/"/\\"/g')
[ "$(grep -cF "\"FileName\" : \"$expected\"" <<<"$json")" -eq 3 ] || fail "the JSON does not name the file as it was: $json"

# A file of the earlier version: its texts held every double quote doubled.
stop_vorn
sqlite3 "$storage/events.db" "PRAGMA user_version = 0; UPDATE Events SET FileName = replace(FileName, '\"', '\"\"')"
start_vorn_untraced restart
text=$(LANG=C "$tool" -E --query "FileName == '$name'") || fail "after the upgrade: $text"
[ "$(grep -cxF "FileName=$name" <<<"$text")" -eq 3 ] || fail "the upgraded history: $text"
[ "$(sqlite3 "$storage/events.db" 'PRAGMA user_version')" = 1 ] || fail "the upgraded file is not marked"
