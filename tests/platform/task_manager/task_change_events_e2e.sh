#!/usr/bin/env bash
# Inside the sandbox: the changes of the tasks as the administrator and a user see them. Settings,
# schedule, creation and deletion of tasks reach an administrator's `-W` as they happen and are stored
# for `-E --query`, with the task, who made the change and what it changed to; a user who is no
# administrator sees only the changes of their own, live and stored.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d /var/opt/task_change_events.XXXXXX)
chmod 755 "$work"
watchers=()
trap 'for pid in "${watchers[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
      [ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

getent group vornuser >/dev/null || groupadd vornuser
id changes_user >/dev/null 2>&1 || useradd -M -G vornuser changes_user
user_id=$(id -u changes_user)
as_user=(setpriv --reuid changes_user --regid "$(id -g changes_user)" --init-groups env LANG=C)
control() { LANG=C "$tool" "$@" >"$work/control_out" 2>&1 || fail "vorn-control $*: $(cat "$work/control_out")"; }

# The blocks of one type in the tool's event output, with their lines joined by "|".
blocks() {  # <file> <event type name>
  awk -v type="EventType=$2" 'BEGIN { RS = ""; FS = "\n" } $1 == type { gsub("\n", "|"); print }' "$1"
}

# How many ends of Rollback runs the watcher has shown.
ends() { blocks "$1" TaskStateChanged | grep -c '|TaskName=Rollback|.*|TaskState=Stopped|' || true; }

# Runs Rollback, a task that ends at once and whose state everyone sees, until both watchers have shown
# one more end of it: every event before that end has reached them.
mark() {
  local admin user
  admin=$(ends "$work/admin.events")
  user=$(ends "$work/user.events")
  for _ in $(seq 300); do
    LANG=C "$tool" -T --start-task Rollback >/dev/null 2>&1 || true
    sleep 0.1
    [ "$(ends "$work/admin.events")" -gt "$admin" ] && [ "$(ends "$work/user.events")" -gt "$user" ] && return 0
  done
  fail "the watchers show no end of Rollback: $(cat "$work/admin.events" "$work/user.events")"
}

start_vorn_untraced
(cd "$work" && LANG=C exec "$tool" -W >"$work/admin.events" 2>&1) &
watchers+=($!)
(cd "$work" && exec "${as_user[@]}" "$tool" -W >"$work/user.events" 2>&1) &
watchers+=($!)
mark  # both subscribed

control -T --set-settings Scan_My_Computer TimeLimit=7
control -T --set-settings Scan_My_Computer TimeLimit=7  # no change, no event
control -T --set-schedule Scan_My_Computer RuleType=Daily 'StartTime=01:30:00;1'
control -T --create-task Theirs --type ODS
control -T --create-task Mine --type ODS
status=0
(cd "$work" && "${as_user[@]}" "$tool" -T --delete-task Mine) >"$work/delete_out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the user's deletion: exit $status: $(cat "$work/delete_out")"
control -T --delete-task Theirs

mark
for pid in "${watchers[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" || true; done
watchers=()

settings=$(blocks "$work/admin.events" TaskSettingsChanged)
[ "$(wc -l <<<"$settings")" -eq 1 ] || fail "settings changes seen: $settings"
for line in TaskName=Scan_My_Computer TaskType=ODS TaskId=2 Initiator=User UserName=root UserId=0 TimeLimit=7; do
  grep -q "|$line|" <<<"|$settings|" || fail "the settings change lacks $line: $settings"
done
schedule=$(blocks "$work/admin.events" TaskScheduleChanged)
grep -q '|RuleType=Daily|StartTime=01:30:00;1|' <<<"$schedule|" || fail "the schedule change: $schedule"
[ "$(blocks "$work/admin.events" TaskCreated | grep -c 'TaskName=\(Theirs\|Mine\)|')" -eq 2 ] ||
  fail "the creations: $(blocks "$work/admin.events" TaskCreated)"
deleted=$(blocks "$work/admin.events" TaskDeleted)
grep -q "TaskName=Mine|.*UserName=changes_user|UserId=$user_id|\|UserName=changes_user|UserId=$user_id|.*TaskName=Mine|" \
  <<<"$deleted" || fail "the user's deletion as the administrator sees it: $deleted"

# The user sees the deletion they made, and none of the administrator's changes.
mine=$(grep '^EventType=Task\(Settings\|Schedule\)Changed$\|^EventType=Task\(Created\|Deleted\)$' "$work/user.events" || true)
[ "$mine" = EventType=TaskDeleted ] || fail "the user saw: $mine"
grep -qx TaskName=Mine "$work/user.events" || fail "the user's own deletion: $(cat "$work/user.events")"

# Stored as they were delivered, and shown by owner in the same way.
stored=$(LANG=C "$tool" -E --query 'EventType == 2 or EventType == 3 or EventType == 4 or EventType == 5')
[ "$(grep -c '^EventType=' <<<"$stored")" -eq 6 ] || fail "stored changes: $stored"
grep -qx TimeLimit=7 <<<"$stored" || fail "the stored settings change lacks its settings: $stored"
stored=$(cd "$work" && "${as_user[@]}" "$tool" -E --query 'EventType == 2 or EventType == 3 or EventType == 4 or EventType == 5')
[ "$(grep '^EventType=' <<<"$stored")" = EventType=TaskDeleted ] || fail "the user's stored changes: $stored"

echo "task change events ok"
