#!/usr/bin/env bash
# Inside the sandbox: once the service has been quiet for a while after work it gives back what idle
# does not need. Its resident size 10 s after its start is its size at rest; after scans that report
# every object and a burst of control calls, it comes back within twice that, and the next call is
# answered. Prints the figures.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d)
tree=$work/tree
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"
source "$(dirname "$0")/../../support/memory.sh"

for folder in $(seq 0 9); do
  mkdir -p "$tree/$folder"
  for file in $(seq 0 499); do echo "a clean file $folder $file" >"$tree/$folder/$file"; done
done
cat >"$work/task.json" <<JSON
{ "ReportCleanObjects": "Yes", "ScanScope": [ { "Path": "$tree", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] }
JSON

start_vorn_untraced
sleep 10
rest=$(resident_kib "$service")

"$tool" -T --create-task Quiet_Reported --type ODS --file "$work/task.json" --json >/dev/null ||
  fail "the task cannot be created"
for _ in 1 2 3; do
  "$tool" -T --start-task Quiet_Reported >/dev/null || fail "the task does not start"
  for _ in $(seq 600); do
    LANG=C "$tool" -T --get-task-state Quiet_Reported 2>/dev/null | grep -q Stopped && break
    sleep 0.1
  done
done
for _ in $(seq 50); do "$tool" -T --get-task-list >/dev/null; done
busy=$(resident_kib "$service")

# The release comes a few seconds after the last call.
after=$busy
for _ in $(seq 40); do
  sleep 0.5
  after=$(resident_kib "$service")
  [ "$after" -le $((2 * rest)) ] && break
done
echo "resident at rest $rest KiB, right after the work $busy KiB, once quiet $after KiB"
if sanitized "$service"; then
  echo "a sanitizer's runtime is loaded: no bound on the figures"
else
  [ "$after" -le $((2 * rest)) ] || fail "once quiet the service holds $after KiB, more than twice $rest KiB"
fi
LANG=C "$tool" -T --get-task-list >"$work/list" 2>&1 || fail "no answer after the release: $(cat "$work/list")"
grep -q Quiet_Reported "$work/list" || fail "the task list lacks the task: $(cat "$work/list")"
stop_vorn
