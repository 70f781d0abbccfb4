#!/usr/bin/env bash
# The service's stores damaged while it is stopped, end to end, inside the sandbox: the task list
# (garbage, cut in half, emptied, one byte changed, a folder or a link in its place), the events
# database (a folder in its place) and the application settings (emptied beside their last good copy).
# Each time the service starts, the damaged store is moved aside under a dated name, the damage is
# reported on standard error and as an IntegrityCheckFailed event, and the last good copy, where one is
# kept, brings back what the administrator had made.
set -uo pipefail

source "$(dirname "$0")/../../support/vorn_service.sh"
tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d)
failures=0
check() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
storage=/var/opt/orvanel/vorn/private/storage
tasks=/var/opt/orvanel/vorn/private/task_manager/tasks.bin

# What an administrator made: a task of their own and a trace level.
start_vorn "first start"
LANG=C "$tool" -T --create-task Kept_Scan --type ODS >/dev/null || fail "the task was not created"
LANG=C "$tool" -T --set-app-settings TraceLevel=NotDetailed || fail "the trace level was not set"
stop_vorn
cp -a "$tasks" "$work/tasks.good"

# damaged <name> <store> <damage...>: the store damaged by the command, then a start that must recover.
damaged() {
  local name=$1 store=$2
  shift 2
  rm -rf "$store".damaged-*
  "$@"
  start_vorn "$name"
  local aside
  aside=$(ls -d "$store".damaged-* 2>/dev/null | head -1)
  [[ "$aside" =~ \.damaged-[0-9]{8}-[0-9]{6}$ ]] || check "$name: not moved aside under a dated name: '$aside'"
  grep -qF "$store is damaged" "$work/err" || check "$name: nothing on standard error: $(cat "$work/err")"
  local events
  events=$(LANG=C "$tool" -E --query 2>&1 | grep -A8 -x 'EventType=IntegrityCheckFailed')
  grep -qF "$store" <<<"$events" || check "$name: no IntegrityCheckFailed event naming it: $events"
}

# The task list: each damage, with its last good copy beside it.
for damage in garbage half empty flipped folder link; do
  case $damage in
    garbage) action=(sh -c "head -c 3000 /dev/urandom >'$tasks'") ;;
    half) action=(sh -c "head -c \$(( \$(stat -c %s '$work/tasks.good') / 2 )) '$work/tasks.good' >'$tasks'") ;;
    empty) action=(sh -c ": >'$tasks'") ;;
    flipped) action=(sh -c "cp '$work/tasks.good' '$tasks' && printf '\\x7e' | dd of='$tasks' bs=1 seek=200 conv=notrunc status=none") ;;
    folder) action=(sh -c "rm -f '$tasks' && mkdir '$tasks'") ;;
    link) action=(sh -c "rm -f '$tasks' && ln -s '$work/tasks.good' '$tasks'") ;;
  esac
  damaged "tasks.bin $damage" "$tasks" "${action[@]}"
  LANG=C "$tool" -T --get-task-list 2>&1 | grep -qx "Name: Kept_Scan" || check "tasks.bin $damage: the created task is gone"
  stop_vorn
  rm -rf "$tasks".damaged-*
done

# The events database: a folder in its place.
damaged "events.db folder" "$storage/events.db" sh -c "rm -f '$storage/events.db' && mkdir '$storage/events.db'"
stop_vorn

# The application settings: emptied, with their last good copy.
damaged "appSettings.xml empty" "$storage/appSettings.xml" sh -c ": >'$storage/appSettings.xml'"
level=$(LANG=C "$tool" -T --get-app-settings 2>&1 | grep '^TraceLevel=')
[ "$level" == "TraceLevel=NotDetailed" ] || check "appSettings.xml empty: the settings are '$level'"
stop_vorn

[ "$failures" -eq 0 ] && echo "damaged stores: all checks passed"
exit $((failures > 0))
