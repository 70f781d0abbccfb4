#!/usr/bin/env bash
# Inside the sandbox: SIGTERM reaches the service at many moments of its work, a scan task, a one-off
# scan of a client that waits for it, an update and a stream of queries, one kind a round. Every time
# the service ends with 0, and every run it began has its end (Stopped) stored in the events database.
set -euo pipefail

rounds=${1:-100}
tool=/opt/orvanel/vorn/bin/vorn-control
events=/var/opt/orvanel/vorn/private/storage/events.db
work=$(mktemp -d /var/opt/stops.XXXXXX)
source "$(dirname "$0")/../../support/vorn_service.sh"
client=
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null; [ -z "$client" ] || kill "$client" 2>/dev/null; rm -rf "$work"' EXIT

# The test file, put together here so that no file of the repository holds it whole.
test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }

# A tree a scan walks in a fraction of a second, with detections among its files that a scan removes.
mkdir -p "$work/tree"
for folder in $(seq 20); do
  mkdir "$work/tree/$folder"
  for file in $(seq 100); do echo "$folder $file" >"$work/tree/$folder/$file"; done
done
plant() { for folder in 5 10 15 20; do test_file >"$work/tree/$folder/eicar.com"; done; }

start_vorn setup
printf '{ "ScanScope": [ { "Path": "%s", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] }\n' "$work/tree" >"$work/walk.json"
"$tool" -T --create-task Walk --type ODS --file "$work/walk.json" --json >/dev/null || fail "cannot create the scan task"
stop_vorn

# Runs that began and have no end stored: task id, run id, the last state stored.
unended() {
  sqlite3 "$events" "SELECT TaskName || ' run ' || RuntimeTaskId || ' last state ' || TaskState FROM Events
    WHERE EventType = 1 AND EventId IN (SELECT MAX(EventId) FROM Events WHERE EventType = 1
    GROUP BY TaskId, RuntimeTaskId) AND TaskState NOT IN ('6')"
}

kinds=(scan one-off update queries)
for round in $(seq "$rounds"); do
  kind=${kinds[round % ${#kinds[@]}]}
  plant
  start_vorn "round $round"
  case "$kind" in
    scan) "$tool" -T --start-task Walk >/dev/null ;;
    one-off) "$tool" -T --scan-file "$work/tree" >"$work/client.out" 2>&1 & client=$! ;;
    update) "$tool" -T --start-task Update >/dev/null ;;
    queries)
      (while :; do
        "$tool" -E --query >/dev/null 2>&1 || true
        "$tool" -T --get-task-list >/dev/null 2>&1 || true
      done) &
      client=$!
      ;;
  esac
  # Moments from at once to about the length of a scan of the tree.
  sleep "0.$(printf '%03d' $((RANDOM % 700)))"
  stop_vorn
  if [ -n "$client" ]; then
    # A client of the service that went ends on its own; the stream of queries is ended here.
    [ "$kind" != queries ] || kill "$client"
    wait "$client" 2>/dev/null || true
    client=
  fi
  left=$(unended)
  [ -z "$left" ] || fail "round $round ($kind): runs without a stored end: $left"
done
echo "stops during work ok: $rounds rounds"
