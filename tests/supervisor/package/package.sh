# Sourced by the sandbox scripts of the Debian package: the product's paths, the count of failures,
# dpkg's runs with their checks, the product's readiness, runs of vorn-control as any user, and
# system tools held at their start so that a test can kill an install there.

data=/var/opt/orvanel/vorn
tool=/opt/orvanel/vorn/bin/vorn-control
launcher=/opt/orvanel/vorn/libexec/launcher
key=/etc/opt/orvanel/vorn/manifest_signing_key.pem
calls=/run/stand-ins/calls
groups=(vornadmin vornuser vornaudit novorn)
work=$(mktemp -d)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Ends the script: what went before cannot be checked further.
die() {
  echo "FAIL: $*" >&2
  exit 1
}

finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1: all checks passed"
}

# dpkg's view of the package: "<status> <version>".
expect_status() {
  local got
  got=$(dpkg-query -W -f '${Status} ${Version}' vorn 2>/dev/null)
  [ "$got" = "$1" ] || fail "dpkg says '$got', not '$1'"
}

install_package() {
  dpkg -i "$1" >"$work/out" 2>&1 || die "dpkg -i $(basename "$1"): $(cat "$work/out")"
}

remove_package() {
  dpkg "$1" vorn >"$work/out" 2>&1 || die "dpkg $1 vorn: $(cat "$work/out")"
}

configure_pending() {
  dpkg --configure -a >"$work/out" 2>&1 || die "dpkg --configure -a: $(cat "$work/out")"
  expect_status "install ok installed $(dpkg-query -W -f '${Version}' vorn)"
}

# Waits up to a minute for the service's ready marker.
wait_ready() {
  local tries
  for tries in $(seq 600); do
    [ -e /var/run/vorn.mrk ] && return 0
    sleep 0.1
  done
  tail -n 30 /var/log/orvanel/vorn/vorn_launcher.log >&2
  die "the product did not get ready $1"
}

running() {
  local pid
  for pid in /var/run/vorn.pid /var/run/wdserver.pid; do
    [ -s "$pid" ] && kill -0 "$(cat "$pid")" 2>/dev/null && return 0
  done
  return 1
}

expect_stopped() {
  ! running || fail "the product runs $1"
}

# as <user> <arguments...>: vorn-control run by the user; sets $out, $err and $status.
as() {
  local user=$1 prefix=()
  shift
  [ "$user" = root ] || prefix=(runuser -u "$user" --)
  out=$(cd / && "${prefix[@]}" "$tool" "$@" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
}

event_ids() {
  "$tool" -E --query | sed -n "s/^EventId=//p" | sort
}

app_version() {
  "$tool" -S --app-info | sed -n 's/^Version: *//p'
}

# What the administrator's work of dpkg_inside.sh left, present after an upgrade or a reinstall.
# Task settings, schedules and created tasks travel in the old tree's exported settings
# (private/exported_settings.ini, through the private link of the installed layout), application
# settings in its appSettings.xml, events in its events.db.
expect_carried() {
  as root -T --get-settings Scan_My_Computer
  grep -qx 'ScanArchived=No' <<<"$out" || fail "$1 lost the task setting ScanArchived=No"
  as root -T --get-schedule Scan_My_Computer
  grep -qx 'RuleType=Daily' <<<"$out" || fail "$1 lost the schedule: $out"
  as root -T --get-task-list
  grep -qx 'Name: KeepMe' <<<"$out" || fail "$1 lost the created task KeepMe"
  as root --get-app-settings
  grep -qx 'TraceMaxFileCount=3' <<<"$out" || fail "$1 lost the application setting TraceMaxFileCount=3"
  local missing
  missing=$(comm -23 <(echo "$events") <(event_ids))
  [ -z "$missing" ] || fail "$1 lost the events $(tr "\n" " " <<<"$missing")"
}

expect_purged() {
  expect_status ""
  expect_stopped "after dpkg -P"
  local gone
  for gone in /var/opt/orvanel /var/log/orvanel /etc/opt/orvanel /opt/orvanel /etc/init.d/vorn \
    /usr/lib/systemd/system/vorn.service; do
    [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone stayed after dpkg -P"
  done
  for group in "${groups[@]}"; do
    ! getent group "$group" >/dev/null || fail "group $group stayed after dpkg -P"
  done
}

# Exactly one version tree of the version, and no half-built other.
expect_one_tree() {
  local trees
  trees=$(cd "$data" && echo "$1"_*)
  [ "$trees" = "$(readlink "$data/install-current")" ] || fail "the version trees are '$trees'"
}

# hold <program>: the program waits, once it is run, until it is killed; release puts it back.
hold() {
  cp -p "$1" "$work/held"
  printf '#!/bin/sh\ntouch %s\nexec sleep 600\n' "$work/held.started" >"$1"
}

wait_held() {
  local tries
  for tries in $(seq 600); do
    [ -e "$work/held.started" ] && return 0
    sleep 0.1
  done
  die "$1 was never run: $(cat "$work/out")"
}

release() {
  cp -p "$work/held" "$1"
  rm -f "$work/held.started"
}
