#!/usr/bin/env bash
# Inside the sandbox, with the build laid out as its package tree and the stand-ins of the system tools:
# installs and upgrades across two real version trees, the second built from the same sources with
# another version number (scripts/version-tree), through `launcher --install` and the init script.
#   carry          task settings, a schedule, a created and a deleted task, the application settings and the
#                  events reach the new version, after a clean stop and after a kill of the old service and
#                  its watchdog server right after the last task change
#   rollback       a new version whose service cannot start is rolled back; the old one runs with its tasks
#   roles          after an install under the launcher's mask, every role and a user in no group run the tool
#   kill-install   an install killed at its calls and at random moments: the same install again works
#   kill-upgrade-install  the same for the install of the second version over the first
#   kill-upgrade   an upgrade start killed likewise: the init script brings up the new version, nothing lost
#   kill-rollback  a rollback killed likewise: the init script brings up the old version, nothing lost
#
#   upgrade_e2e.sh <part> <second build> <kill library>
set -euo pipefail
ulimit -c 0

part=$1
second=$2
shim=${3:-}
data=/var/opt/orvanel/vorn
tool=/opt/orvanel/vorn/bin/vorn-control
log=/var/log/orvanel/vorn/vorn_launcher.log
events=$data/private/storage/events.db
first_package=$(ls -d "$data"/install_*/ | head -n1)
first_version=$(basename "$first_package" | sed 's/^install_//')
second_version=2.0.0.0
work=$(mktemp -d /var/opt/upgrade.XXXXXX)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*" >&2
  tail -n 60 "$log" >&2 || true
  exit 1
}

stop_all() {
  # Whatever runs: the watchdog server, then an orphaned service.
  local pid
  pid=$(cat /var/run/wdserver.pid 2>/dev/null || true)
  if [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; then
    for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  pid=$(cat /var/run/vorn.pid 2>/dev/null || true)
  if [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; then
    for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
}
trap 'stop_all; rm -rf "$work"' EXIT

# The second version's package, unpacked beside the first's.
second_package=$data/install_$second_version/
mkdir -p "$second_package"
cp -a "$second/tree/." "$second_package"

install() {  # <package tree> <date>
  "$1opt/orvanel/vorn/libexec/launcher" --install "$2" --package-type deb >"$work/install.out" 2>&1
}
run() {  # the tool as root in $work; sets $out and $status
  status=0
  out=$(cd "$work" && LANG=C "$tool" "$@" 2>&1) || status=$?
}
ready() {  # waits up to a minute for the service's control socket
  for _ in $(seq 600); do
    [ -e /var/run/vorn.mrk ] && return 0
    sleep 0.1
  done
  return 1
}
start() {  # the init script, as the system runs it at boot; its exit code in $started
  started=0
  /etc/init.d/vorn start >"$work/start.out" 2>&1 || started=$?
}
current() { readlink "$data/install-current"; }
event_ids() { sqlite3 "$events" 'SELECT EventId FROM Events ORDER BY EventId' 2>/dev/null | paste -sd, -; }

# The administrator's work: a task's settings and schedule, a task of their own, a task deleted, an
# application setting and events. The task changes come after the last change of the application
# settings, so that nothing but their own events has the settings kept for an upgrade written again.
make_work() {
  mkdir -p "$work/small"
  echo clean >"$work/small/file"
  printf '{ "ScanScope": [ { "Path": "%s", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] }\n' "$work/small" \
    >"$work/small.json"
  run -T --create-task DropMe --type ODS
  [ "$status" -eq 0 ] || die "create-task DropMe: $status $out"
  run -T --set-app-settings MaxEventsNumber=123456
  [ "$status" -eq 0 ] || die "set-app-settings: $status $out"
  run -T --create-task KeepMe --type ODS --file small.json --json
  [ "$status" -eq 0 ] || die "create-task: $status $out"
  run -T --start-task KeepMe -W
  [ "$status" -eq 0 ] || die "start-task: $status $out"
  run -T --set-settings Scan_My_Computer ScanArchived=No
  [ "$status" -eq 0 ] || die "set-settings: $status $out"
  run -T --set-schedule Scan_My_Computer RuleType=Daily 'StartTime=01:30:00;1' RunMissedStartRules=No
  [ "$status" -eq 0 ] || die "set-schedule: $status $out"
  run -T --delete-task DropMe
  [ "$status" -eq 0 ] || die "delete-task: $status $out"
}

# What must have survived; the events given must all be there still. Prints what is missing.
lost_work() {  # <event ids before>
  local missing=()
  run -T --get-settings Scan_My_Computer
  grep -qx 'ScanArchived=No' <<<"$out" || missing+=("ScanArchived=No")
  run -T --get-schedule Scan_My_Computer
  grep -qx 'RuleType=Daily' <<<"$out" || missing+=("the Daily schedule")
  run -T --get-task-list
  grep -q 'Name: KeepMe' <<<"$out" || missing+=("task KeepMe")
  ! grep -q 'Name: DropMe' <<<"$out" || missing+=("the deletion of DropMe")
  run -T --get-settings KeepMe
  grep -qF "$work/small" <<<"$out" || missing+=("KeepMe's scope")
  run -T --get-app-settings
  grep -qx 'MaxEventsNumber=123456' <<<"$out" || missing+=("MaxEventsNumber=123456")
  local now
  now=",$(event_ids),"
  local id
  for id in ${1//,/ }; do
    case "$now" in *",$id,"*) ;; *) missing+=("event $id") ;; esac
  done
  echo "${missing[*]}"
}

# The first version installed, running, with the administrator's work in it.
first_with_work() {
  install "$first_package" 20240301 || die "install of $first_version: $(cat "$work/install.out")"
  start
  [ "$started" -eq 0 ] && ready || die "start of $first_version: $started"
  make_work
}

# Back to the package trees alone: no installation, no links, no product files.
clean_machine() {
  stop_all
  rm -rf "$data"/[0-9]*_* "$data"/install-current "$data"/install-upgrade "$data"/install-previous \
    "$data"/install-failed "$data"/private "$data"/upgrade.ini /etc/init.d/vorn
  [ ! -L /opt/orvanel/vorn ] || rm -f /opt/orvanel/vorn
  rm -f "$data"/common/offline-events/* "$data"/common/vorn.ini "$data"/common/pcid
}

case "$part" in
carry)
  for ending in stop kill; do
    clean_machine
    first_with_work
    before=$(event_ids)
    [ -n "$before" ] || fail "$ending: no events before the upgrade"
    if [ "$ending" = stop ]; then
      /etc/init.d/vorn stop >/dev/null || fail "stop: $?"
    else
      # The end a crash or a power loss leaves, right after the last change was acknowledged: no close
      # of the database, no last export.
      kill -KILL "$(cat /var/run/wdserver.pid)" "$(cat /var/run/vorn.pid)"
      [ -e "$events-wal" ] || fail "kill: the killed service left no write-ahead log"
    fi
    install "$second_package" 20240302 || die "$ending: install of $second_version: $(cat "$work/install.out")"
    start
    [ "$started" -eq 0 ] && ready || die "$ending: start of $second_version: $started"
    [ "$(current)" = "${second_version}_20240302" ] || fail "$ending: install-current is $(current)"
    [ ! -e "$data/${first_version}_20240301" ] || fail "$ending: the old tree is left"
    grep -qx "ProductVersion=$second_version" /opt/orvanel/vorn/doc/manifest.ini || fail "$ending: not the new tree"
    lost=$(lost_work "$before")
    [ -z "$lost" ] || fail "$ending: lost $lost"
    /opt/orvanel/vorn/libexec/launcher --status >/dev/null || fail "$ending: --status $?"
  done
  ;;

rollback)
  clean_machine
  first_with_work
  before=$(event_ids)
  # The new version's service exits at once.
  failing=$data/install_$second_version.failing/
  cp -a "$second_package." "$failing"
  rm "${failing}opt/orvanel/vorn/libexec/vorn"
  printf '#!/bin/sh\nexit 1\n' >"${failing}opt/orvanel/vorn/libexec/vorn"
  chmod 755 "${failing}opt/orvanel/vorn/libexec/vorn"
  rm -rf "$second_package"
  mv "$failing" "$second_package"
  /etc/init.d/vorn stop >/dev/null
  install "$second_package" 20240302 || die "install of $second_version: $(cat "$work/install.out")"
  start
  [ "$started" -eq 0 ] && ready || die "the rolled-back start: $started"
  [ "$(current)" = "${first_version}_20240301" ] || fail "install-current is $(current)"
  [ "$(readlink "$data/install-failed")" = "${second_version}_20240302" ] || fail "no install-failed"
  grep -qx "ProductVersion=$first_version" /opt/orvanel/vorn/doc/manifest.ini || fail "not the old tree"
  lost=$(lost_work "$before")
  [ -z "$lost" ] || fail "lost $lost"
  for type in 83 84; do
    found=0
    for _ in $(seq 100); do
      [ -n "$(sqlite3 "$events" "SELECT EventId FROM Events WHERE EventType = $type")" ] && { found=1; break; }
      sleep 0.1
    done
    [ "$found" -eq 1 ] || fail "event type $type is not stored"
  done
  /opt/orvanel/vorn/libexec/launcher --status >/dev/null || fail "--status $?"
  ;;

roles)
  clean_machine
  install "$first_package" 20240301 || die "install: $(cat "$work/install.out")"
  start
  [ "$started" -eq 0 ] && ready || die "start: $started"
  for entry in admin:vornadmin:0 user:vornuser:0 auditor:vornaudit:0 nobody_in_group::; do
    IFS=: read -r user group expected <<<"$entry"
    name=upgrade_$user
    id "$name" >/dev/null 2>&1 || useradd -M ${group:+-G "$group"} "$name"
    status=0
    out=$(cd / && runuser -u "$name" -- "$tool" -T --get-task-list 2>&1) || status=$?
    if [ -n "$expected" ]; then
      [ "$status" -eq 0 ] && grep -q 'Name: Scan_My_Computer' <<<"$out" || fail "$user: exit $status: $out"
    else
      # Refused by the service, not by the file system.
      [ "$status" -ne 126 ] && [ "$status" -ne 127 ] && ! grep -q 'Permission denied' <<<"$out" ||
        fail "$user: the tool could not run: exit $status: $out"
    fi
  done
  for path in /opt /opt/orvanel "$data" "$data/common" "$data/common/vorn.ini"; do
    mode=$(stat -c %a "$path")
    [ $((8#$mode & 8#005)) -eq 5 ] || [ -f "$path" ] && [ $((8#$mode & 8#004)) -eq 4 ] ||
      fail "$path is $mode"
  done
  [ "$(stat -c %a "$data/$(current)/var/opt/orvanel/vorn/private")" = 700 ] || fail "the private folder is open"
  ;;

kill-install | kill-upgrade-install | kill-upgrade | kill-rollback)
  # An upgrade makes the most calls: it gets the most rounds.
  rounds=${KILL_ROUNDS:-12}
  [ "$part" != kill-upgrade ] || rounds=${KILL_ROUNDS:-24}
  counter=$work/calls
  # The machine before the run to kill: a snapshot taken once, restored before every round.
  clean_machine
  case "$part" in
  kill-upgrade-install)
    first_with_work
    before=$(event_ids)
    /etc/init.d/vorn stop >/dev/null
    ;;
  kill-upgrade | kill-rollback)
    first_with_work
    before=$(event_ids)
    if [ "$part" = kill-rollback ]; then
      rm "${second_package}opt/orvanel/vorn/libexec/vorn"
      printf '#!/bin/sh\nexit 1\n' >"${second_package}opt/orvanel/vorn/libexec/vorn"
      chmod 755 "${second_package}opt/orvanel/vorn/libexec/vorn"
    fi
    /etc/init.d/vorn stop >/dev/null
    install "$second_package" 20240302 || die "install of $second_version: $(cat "$work/install.out")"
    ;;
  esac
  snapshot=$work/snapshot
  mkdir -p "$snapshot"
  cp -a "$data" "$snapshot/data"
  [ ! -e /etc/init.d/vorn ] && [ ! -L /etc/init.d/vorn ] || cp -a /etc/init.d/vorn "$snapshot/init"
  [ ! -L /opt/orvanel/vorn ] || cp -a /opt/orvanel/vorn "$snapshot/product"
  restore() {
    stop_all
    rm -rf "$data" /etc/init.d/vorn
    [ ! -L /opt/orvanel/vorn ] || rm -f /opt/orvanel/vorn
    cp -a "$snapshot/data" "$data"
    [ ! -e "$snapshot/init" ] && [ ! -L "$snapshot/init" ] || cp -a "$snapshot/init" /etc/init.d/vorn
    [ ! -L "$snapshot/product" ] || cp -a "$snapshot/product" /opt/orvanel/vorn
  }
  killed_run() {  # <at call> or r<milliseconds>: the run to kill, killed there
    rm -f "$counter"
    local at=$1
    if [ "${at#r}" != "$at" ]; then
      case "$part" in
      kill-install) "${first_package}opt/orvanel/vorn/libexec/launcher" --install 20240301 --package-type deb \
        >/dev/null 2>&1 & ;;
      kill-upgrade-install) "${second_package}opt/orvanel/vorn/libexec/launcher" --install 20240302 \
        --package-type deb >/dev/null 2>&1 & ;;
      *) "$data/install-current/opt/orvanel/vorn/libexec/launcher" >/dev/null 2>&1 & ;;
      esac
      local pid=$!
      sleep "$(awk "BEGIN { print ${at#r} / 1000 }")"
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    else
      case "$part" in
      kill-install) LD_PRELOAD=$shim VORN_TEST_KILL_COUNTER=$counter VORN_TEST_KILL_AT=$at \
        "${first_package}opt/orvanel/vorn/libexec/launcher" --install 20240301 --package-type deb >/dev/null 2>&1 || true ;;
      kill-upgrade-install) LD_PRELOAD=$shim VORN_TEST_KILL_COUNTER=$counter VORN_TEST_KILL_AT=$at \
        "${second_package}opt/orvanel/vorn/libexec/launcher" --install 20240302 --package-type deb >/dev/null 2>&1 || true ;;
      *) LD_PRELOAD=$shim VORN_TEST_KILL_COUNTER=$counter VORN_TEST_KILL_AT=$at \
        "$data/install-current/opt/orvanel/vorn/libexec/launcher" >/dev/null 2>&1 || true ;;
      esac
    fi
  }
  # How many calls the whole run makes: the kill points are spread over them.
  restore
  killed_run 0
  calls=$(cat "$counter" 2>/dev/null || echo 0)
  [ "$calls" -gt 0 ] || die "the run to kill made no call the library counts"
  # Two thirds of the rounds at calls: every call when there are few; else the first ones one after
  # the other (the chain's moves between trees come first) and the rest spread over the later calls.
  # The other rounds at random moments, which also fall inside the programs the launcher waits for.
  budget=$((rounds - rounds / 3))
  points=()
  if [ "$calls" -le "$budget" ]; then
    points=($(seq 1 "$calls"))
  else
    first=$((budget / 2))
    points=($(seq 1 "$first"))
    spread=$((budget - first))
    for i in $(seq 1 "$spread"); do
      points+=($((first + i * (calls - first) / spread)))
    done
  fi
  while [ "${#points[@]}" -lt "$rounds" ]; do
    points+=("r$((RANDOM % 2500))")
  done
  failed=0
  lost_items=0
  for at in "${points[@]}"; do
    restore
    killed_run "$at"
    case "$part" in
    kill-install | kill-upgrade-install)
      # The same install again, then a start.
      package=$first_package
      date=20240301
      [ "$part" = kill-install ] || { package=$second_package; date=20240302; }
      if ! install "$package" "$date"; then
        failed=$((failed + 1))
        fail "kill at $at: the install again failed: $(tail -n 3 "$work/install.out")"
        continue
      fi
      start
      ;;
    *) start ;;
    esac
    if { [ "$started" -ne 0 ] && [ "$started" -ne 2 ]; } || ! ready; then
      failed=$((failed + 1))
      fail "kill at $at: the start exited $started; state: $(ls "$data" | paste -sd' ' -)"
      continue
    fi
    run -T --get-task-list
    if [ "$status" -ne 0 ]; then
      failed=$((failed + 1))
      fail "kill at $at: the product does not answer: $out"
      continue
    fi
    expected=$first_version
    case "$part" in kill-upgrade | kill-upgrade-install) expected=$second_version ;; esac
    if ! grep -qx "ProductVersion=$expected" /opt/orvanel/vorn/doc/manifest.ini; then
      failed=$((failed + 1))
      fail "kill at $at: not version $expected running: $(current); the launcher's log ends: $(tail -n 25 "$log")"
      continue
    fi
    if [ "$part" != kill-install ]; then
      lost=$(lost_work "$before")
      if [ -n "$lost" ]; then
        lost_items=$((lost_items + $(wc -w <<<"$lost")))
        fail "kill at $at: lost $lost"
      fi
    fi
  done
  echo "$part: ${#points[@]} rounds over $calls calls, $failed failed, $lost_items items lost"
  ;;

*)
  die "unknown part $part"
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "upgrade $part ok"
