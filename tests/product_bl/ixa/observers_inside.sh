#!/usr/bin/env bash
# The service observers end to end, inside the sandbox: a product set to use the cloud network reports
# its loss as an event; the monitoring agent's state, published into the service, creates and removes
# its scan task; new bases set the after-update invoker to work. Events are published and listed by the
# small transport client given as the first argument, run under the control tool's path.
set -uo pipefail

client=$1
source "$(dirname "$0")/../../remote_actions/tasks/service.sh"

# One call of the client in the control tool's place.
as_client() {
  mount --bind "$client" "$tool" || { echo "FAIL: cannot bind the client" >&2; exit 1; }
  "$tool" "$@"
  local status=$?
  umount "$tool"
  return $status
}

# Waits up to 30 s until the command's output holds a line matching the pattern (or, with -v, none).
eventually() {
  local invert=$1 pattern=$2
  shift 2
  for _ in $(seq 300); do
    if [ "$invert" == "-v" ]; then
      "$@" 2>/dev/null | grep -qE -- "$pattern" || return 0
    else
      "$@" 2>/dev/null | grep -qE -- "$pattern" && return 0
    fi
    sleep 0.1
  done
  return 1
}

start_service /tmp/observers_service.log

# The client here never reaches the cloud network: once the product uses it, its loss is an event.
out=$("$tool" -T --set-app-settings UseIXA=Basic --accept-ixa 2>&1) || fail "UseIXA=Basic: $out"
eventually "" "IxaServiceUnavailable" "$tool" -E --query ||
  fail "no IxaServiceUnavailable event: $("$tool" -E --query 2>&1 | tail -n 20)"

# MdrStatusChanged (126) with MdrStatus Active creates the task, Inactive removes it.
out=$(as_client publish 126 MdrStatus=1)
[ "$(head -n 1 <<<"$out")" == "result 0x00000000" ] || fail "publish Active: $out"
eventually "" "Mdr_Autostart_Scan" "$tool" -T --get-task-list ||
  fail "Active: no Mdr_Autostart_Scan in $("$tool" -T --get-task-list 2>&1)"
settings=$("$tool" -T --get-settings Mdr_Autostart_Scan 2>&1)
for line in ScanStartupObjects=Yes ScanFiles=No ScanPriority=Idle; do
  grep -qx "$line" <<<"$settings" || fail "the task's settings lack $line: $settings"
done
schedule=$("$tool" -T --get-schedule Mdr_Autostart_Scan 2>&1)
expected=$(date -d '+30 minutes' '+%Y/%b/%d %H:%M')
grep -q "^RuleType=Hourly$" <<<"$schedule" || fail "the task's rule: $schedule"
grep -q "^StartTime=$expected:[0-9][0-9];24$" <<<"$schedule" || fail "the task's start, not $expected: $schedule"
out=$(as_client publish 126 MdrStatus=1)
[ "$("$tool" -T --get-task-list | grep -c Mdr_Autostart_Scan)" -eq 1 ] || fail "a second Active made a second task"
out=$(as_client publish 126 MdrStatus=0)
[ "$(head -n 1 <<<"$out")" == "result 0x00000000" ] || fail "publish Inactive: $out"
eventually -v "Mdr_Autostart_Scan" "$tool" -T --get-task-list ||
  fail "Inactive: Mdr_Autostart_Scan is still listed"

# BasesApplied (28) starts the tasks of the after-update rule ("BR").
out=$("$tool" -T --set-schedule Scan_My_Computer RuleType=BR 2>&1) || fail "RuleType=BR: $out"
out=$(as_client publish 28)
[ "$(head -n 1 <<<"$out")" == "result 0x00000000" ] || fail "publish BasesApplied: $out"
eventually "" $'^state\t(1|2)$' as_client state Scan_My_Computer ||
  eventually "" "TaskName=Scan_My_Computer" "$tool" -E --query ||
  fail "BasesApplied did not start Scan_My_Computer: $(as_client state Scan_My_Computer)"

[ "$failures" -eq 0 ] && echo "observers: all passed"
exit $(( failures > 0 ))
