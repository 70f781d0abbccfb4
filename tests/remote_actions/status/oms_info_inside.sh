#!/usr/bin/env bash
# The status report of vorn-control end to end, inside the sandbox, against the service: the report's
# layout and values, the scan dates that only the product's own scan stops set, the refusal of a
# folder, an existing report that stays whole when the new one cannot be written, and a current threat.
set -uo pipefail

source "$(dirname "$0")/../tasks/service.sh"
events=/var/opt/orvanel/vorn/private/storage/events.db
work=$(mktemp -d)
report=$work/report.json
export TZ=UTC

# The on-access task intercepts with fanotify, as the package sets the product up.
mkdir -p /var/opt/orvanel/vorn/common
printf '[General]\nUseFanotify=yes\n' >/var/opt/orvanel/vorn/common/vorn.ini
start_service "$work/service.log"

# report_with <critical areas date> <full scan date>: the report expected of the service as it is.
report_with() {
  cat <<EOF
{
    "Product": {
        "Name": "$name",
        "Version": "$version"
    },
    "Signature": {
        "Version": "$built_in",
        "Latest update date": "$built_in"
    },
    "Status": {
        "Real time protection": "$protection",
        "AM\/AV engine": "Ready",
        "Last critical areas scan date": "$1",
        "Last full scan date": "$2"
    },
    "Threats": ""
}
EOF
}

# The engine's built-in signatures, released with its library.
built_in=$(date -u -r /opt/orvanel/vorn/lib64/libapp_core_legacy.so '+%Y-%m-%d %H:%M:%S (UTC)')
info=$(LANG=C "$tool" -S --app-info)
name=$(grep -E '^Name:' <<<"$info" | cut -c45-)
version=$(grep -E '^Version:' <<<"$info" | cut -c45-)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the version is '$version': $info"
[[ "$name" == *" ${version%.*.*} "* ]] || fail "the name '$name' does not name ${version%.*.*}"
task_state() {  # <task>
  LANG=C "$tool" -T --get-task-state "$1" --json 2>/dev/null | sed -n 's/.*"State" : "\(.*\)".*/\1/p'
}
protection=$(task_state File_Threat_Protection)
[ "$protection" == Stopped ] || fail "File_Threat_Protection is '$protection' at first"

run -S --omsinfo --file "$report"
expect "first report" 0 "" ""
[ "$(cat "$report")" == "$(report_with Never Never)" ] || fail "the report: $(cat -A "$report")"
[ "$(tail -c 2 "$report" | od -An -c | tr -d ' ')" == '}\n' ] || fail "no line feed after the brace"
[ "$(ls -A "$work")" == $'err\nreport.json\nservice.log' ] || fail "a temporary file is left: $(ls -A "$work")"

# The real-time protection's state is the task's, as the service has it now.
run -T --start-task File_Threat_Protection
protection=$(task_state File_Threat_Protection)
run -S --omsinfo --file "$report"
[ "$protection" == Started ] && [ "$(cat "$report")" == "$(report_with Never Never)" ] ||
  fail "File_Threat_Protection '$protection': $(cat "$report")"

# A scan that a user started and stopped leaves both dates at Never; once its stop reads as the
# product's own, both dates are its date.
run -T --start-task Scan_My_Computer
run -T --stop-task Scan_My_Computer
for _ in $(seq 100); do
  stop=$(sqlite3 "$events" "SELECT EventId FROM Events WHERE EventType = 1 AND TaskType = 'ODS' AND TaskState = '6' ORDER BY EventId DESC LIMIT 1")
  [ -n "$stop" ] && break
  sleep 0.1
done
[ -n "$stop" ] || fail "no stop of Scan_My_Computer stored"
run -S --omsinfo --file "$report"
expect "user's scan" 0 "" ""
[ "$(cat "$report")" == "$(report_with Never Never)" ] || fail "a user's scan counted: $(cat "$report")"

sqlite3 "$events" "UPDATE Events SET Initiator = 2, Date = '2025-01-02 03:04:05' WHERE EventId = $stop"
run -S --omsinfo --file "$report"
expect "product's scan" 0 "" ""
ods="2025-01-02 03:04:05"
[ "$(cat "$report")" == "$(report_with "$ods" "$ods")" ] || fail "the product's scan: $(cat "$report")"

# A later stop of a boot scan moves the critical areas date alone.
sqlite3 "$events" "INSERT INTO Events (EventType, Date, DangerLevel, Initiator, TaskName, TaskType, TaskState)
  SELECT EventType, '2025-02-03 04:05:06', DangerLevel, Initiator, 'Boot', 'BootScan', TaskState
  FROM Events WHERE EventId = $stop"
run -S --omsinfo --file "$report"
[ "$(cat "$report")" == "$(report_with "2025-02-03 04:05:06" "$ods")" ] || fail "boot scan: $(cat "$report")"

# A folder is refused before the service is asked anything.
run -S --omsinfo --file "$work"
expect "folder" 1 "" "Invalid path to file: '$work'"

# On a full file system the new report cannot be written: the old one stays as it was, and no
# temporary file is left.
full=$work/full
mkdir "$full"
mount -t tmpfs -o size=8k tmpfs "$full" || fail "cannot mount a small file system"
printf 'old report\n' >"$full/report.json"
head -c 4096 /dev/zero >"$full/filler" 2>/dev/null
run -S --omsinfo --file "$full/report.json"
expect "full file system" 1 "" "Cannot write to file: $full/report.json (No space left on device)"
[ "$(cat "$full/report.json")" == "old report" ] || fail "the old report changed: $(cat "$full/report.json")"
[ "$(ls "$full")" == $'filler\nreport.json' ] || fail "left behind: $(ls "$full")"
umount "$full"

# A threat that a scan left in place is listed, its path with every slash escaped.
mkdir "$work/skipped"
printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$work/skipped/eicar.com"
run -T --scan-file "$work/skipped" --action Skip
[ "$status" -eq 72 ] || fail "the scan that skips: exit $status ($err)"
run -S --omsinfo --file "$report"
expect "a current threat" 0 "" ""
threat=$(sed -n '/"Threats": \[/,/^    \]/p' "$report")
escaped=${work//\//\\/}
for line in '            "Path": "'"$escaped"'\/skipped\/eicar.com",' '            "State": "Untreated"'; do
  grep -qxF -- "$line" <<<"$threat" || fail "no '$line' in the threats: $(cat "$report")"
done
[ "$(grep -c '^        {$' <<<"$threat")" -eq 1 ] || fail "not one threat: $(cat "$report")"

[ "$failures" -eq 0 ] && echo "status report: all checks passed"
exit $((failures > 0))
