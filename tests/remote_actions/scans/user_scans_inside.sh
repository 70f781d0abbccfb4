#!/usr/bin/env bash
# A one-off file scan of a user who is not an administrator, inside the sandbox: it reads and removes
# only what the user could. The user's own test file goes into the backup storage; a root-only one in the
# user's folder is not processed for lack of rights, a readable one in a folder of root's is found and
# left, a folder the user cannot enter is not walked. An administrator's scan then removes what is left.
set -uo pipefail

work=$(mktemp -d /var/opt/user-scans.XXXXXX)
source "$(dirname "$0")/../tasks/service.sh"
start_service "$work/service.log"
chmod 755 "$work"

getent group vornuser >/dev/null || groupadd vornuser
id scan_user >/dev/null 2>&1 || useradd -M -G vornuser scan_user

# The test file, put together here so that no file of the repository holds it whole.
test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }
planted() { test_file >"$1" && chmod "$2" "$1" && chown "$3" "$1"; }

mkdir -p "$work/user/closed" "$work/root"
chown scan_user "$work/user"
chmod 700 "$work/user/closed"
planted "$work/user/own.com" 600 scan_user
planted "$work/user/root-only.com" 600 root
planted "$work/user/closed/hidden.com" 600 root
planted "$work/root/readable.com" 644 root

# Rows of the statistics table of the last scan.
rows() { grep -E "^(Total detected objects|Removed objects|Scan errors) " <<<"${out//$'\r'/}" | tr -s ' ' | paste -sd,; }
# The events of the last run of a task of that user, as "type file [reason]" lines.
events_of() {
  LANG=C "$tool" -E --query --json | python3 -c '
import json, sys
user = sys.argv[1]
events = json.load(sys.stdin)
runs = [e.get("RuntimeTaskId") for e in events if e.get("UserName") == user and e.get("RuntimeTaskId")]
for e in events:
    if runs and e.get("RuntimeTaskId") == runs[-1] and e.get("FileName"):
        reason = e.get("ObjectProcessError") or e.get("ObjectNotDisinfectedReason") or ""
        print(e["EventType"], e["FileName"], reason)
' "$1"
}

out=$(cd / && LANG=C runuser -u scan_user -- "$tool" -T --scan-file "$work/user" "$work/root" 2>"$work/err")
status=$?
[ "$status" -eq 72 ] || fail "user scan: exit $status, expected 72 ('$(cat "$work/err")')"
[ "$(rows)" == "Total detected objects : 2,Removed objects : 1,Scan errors : 2" ] || fail "user scan: rows '$(rows)'"
[ ! -e "$work/user/own.com" ] || fail "user scan: the user's own test file is still there"
for left in user/root-only.com user/closed/hidden.com root/readable.com; do
  [ -e "$work/$left" ] || fail "user scan: removed $left, which the user could not"
done
events=$(events_of scan_user)
for line in "ObjectProcessingError $work/user/root-only.com no permission" \
  "ObjectDeleted $work/user/own.com " "ThreatDetected $work/root/readable.com " \
  "ObjectNotDisinfected $work/root/readable.com NoPermissions"; do
  grep -qxF -- "$line" <<<"$events" || fail "user scan: no '$line' in the events: $events"
done
! grep -q "hidden.com" <<<"$events" || fail "user scan: it looked into a folder the user cannot enter: $events"
run -B --query
grep -qx "    FileName *: $work/user/own.com" <<<"$out" || fail "backup: no copy of the user's file in '$out'"
[ "$(grep -c "^    FileName" <<<"$out")" -eq 1 ] || fail "backup: not the one removed file: '$out'"

# The administrator's scan has the service's rights.
run -T --scan-file "$work/user" "$work/root"
[ "$status" -eq 72 ] || fail "administrator scan: exit $status ('$err')"
[ "$(rows)" == "Total detected objects : 3,Removed objects : 3,Scan errors : 0" ] ||
  fail "administrator scan: rows '$(rows)'"
for left in user/root-only.com user/closed/hidden.com root/readable.com; do
  [ ! -e "$work/$left" ] || fail "administrator scan: $left is still there"
done

exit $((failures > 0))
