#!/usr/bin/env bash
# Inside the sandbox, through the control tool: each setting of an on-demand scan task that says what a
# scan does to its objects changes what the next run does. A row of the table is one task over a folder of
# its own with one object in it: its settings, the object, whether the run leaves the object in place or
# removes it, and an event the run must report. The size limit is shown on a large object of a signature
# list of our own, the time limit on an object of a file system that answers each read late.
# Arguments: the slow file system program.
set -euo pipefail

slow_fs=$1
tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d)
trap '[ -z "${slow:-}" ] || umount "$work/slow" 2>/dev/null || true
      [ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

# The test file, put together here so that no file of the repository holds it whole.
test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }
control() { LANG=C "$tool" "$@" 2>"$work/control_err" || fail "vorn-control $*: $(cat "$work/control_err")"; }

# A list of one signature at the start of an object: unlike the test file, it is found in a large one.
bases=/var/opt/orvanel/vorn/private/bases
mkdir -p "$bases"
printf 'vorn-signatures 1\nSettings.Large.Sample Trojware 0 %s\n' \
  "$(printf 'large sample head' | od -An -tx1 | tr -d ' \n')" >"$bases/settings_e2e.sig"
chmod 0644 "$bases/settings_e2e.sig"
large() { printf 'large sample head'; head -c $((2 * 1024 * 1024)) /dev/zero; }

start_vorn

# The file system of the time limit's rows, whose reads take two seconds each.
mkdir "$work/slow"
test_file >"$work/slow_content"
"$slow_fs" "$work/slow" "$work/slow_content" 2000 &
slow=$!
for _ in $(seq 100); do [ -e "$work/slow/slow.bin" ] && break; sleep 0.05; done
[ -e "$work/slow/slow.bin" ] || fail "the slow file system did not come up"

# The events of the last run, one a line: its fields from EventType on, joined by "|".
events() {
  awk '/^EventType=/ { if (block != "") print block; block = $0; next }
       /^$/ { if (block != "") print block; block = ""; next }
       block != "" { block = block "|" $0 }
       END { if (block != "") print block }' "$work/events"
}

# name | settings ("@" for the row's folder) | object in the row's folder | made by | left or removed |
# an event of the run, or with "!" an event it must not have. Settings that are refused end the row
# with exit 2 and the reason given last.
rows=(
  "the defaults||a/t.com|test_file|removed|EventType=ObjectDeleted"
  "a name mask|UseExcludeMasks=Yes ExcludeMasks.item_0000=t.com|a/t.com|test_file|left|SkipReason=excluded by mask"
  "a name mask that matches another|UseExcludeMasks=Yes ExcludeMasks.item_0000=*.txt|a/t.com|test_file|removed|EventType=ObjectDeleted"
  "the masks not used|UseExcludeMasks=No ExcludeMasks.item_0000=t.com|a/t.com|test_file|removed|EventType=ObjectDeleted"
  "a mask of a path, refused|UseExcludeMasks=Yes ExcludeMasks.item_0000=*/a/*|a/t.com|test_file|refused|Incorrect exclusion scope mask: '*/a/*'"
  "an exact path, refused|UseExcludeMasks=Yes ExcludeMasks.item_0000=@/a/t.com|a/t.com|test_file|refused|Incorrect exclusion scope mask: '@/a/t.com'"
  "an exclusion of the scope|--add-exclusion @/a|a/t.com|test_file|left|!EventType=ThreatDetected"
  "an excluded threat|UseExcludeThreats=Yes ExcludeThreats.item_0000=Anti-Malware-*|a/t.com|test_file|left|!EventType=ThreatDetected"
  "an excluded threat not used|UseExcludeThreats=No ExcludeThreats.item_0000=Anti-Malware-*|a/t.com|test_file|removed|EventType=ObjectDeleted"
  "first action skip|FirstAction=Skip SecondAction=Remove|a/t.com|test_file|left|EventType=ObjectNotDisinfected"
  "first action skip, second recommended|FirstAction=Skip SecondAction=Recommended|a/t.com|test_file|left|EventType=ObjectNotDisinfected"
  "first action remove|FirstAction=Remove SecondAction=Skip|a/t.com|test_file|removed|EventType=ObjectDeleted"
  "disinfect, then skip|FirstAction=Disinfect SecondAction=Skip|a/t.com|test_file|left|EventType=ObjectNotDisinfected"
  "disinfect, then remove|FirstAction=Disinfect SecondAction=Remove|a/t.com|test_file|removed|EventType=ObjectDeleted"
  "no size limit|SizeLimit=0|a/large.bin|large|removed|DetectName=Settings.Large.Sample"
  "a size limit below the object|SizeLimit=1|a/large.bin|large|left|SkipReason=filesize restriction"
  "a size limit above the object|SizeLimit=3|a/large.bin|large|removed|DetectName=Settings.Large.Sample"
  "no time limit|FirstAction=Skip TimeLimit=0|slow|-|left|DetectName=Anti-Malware-Test-File"
  "a time limit below the reads|FirstAction=Skip TimeLimit=1|slow|-|left|ObjectProcessError=timeout"
)

number=0
for row in "${rows[@]}"; do
  IFS='|' read -r name settings object maker outcome event <<<"$row"
  number=$((number + 1))
  task=Settings_Row_$number
  folder=$work/row$number
  if [ "$object" = slow ]; then
    folder=$work/slow
    path=$folder/slow.bin
  else
    path=$folder/$object
    mkdir -p "$(dirname "$path")"
    "$maker" >"$path"
  fi
  control -T --create-task "$task" --type ODS >/dev/null
  control -T --set-settings "$task" --del-path / --add-path "$folder"
  control -T --set-settings "$task" ReportUnprocessedObjects=Yes
  if [ "$outcome" = refused ]; then
    status=0
    # shellcheck disable=SC2086 # the settings are words
    LANG=C "$tool" -T --set-settings "$task" ${settings//@/$folder} >/dev/null 2>"$work/control_err" ||
      status=$?
    [ "$status" -eq 2 ] || fail "$name: exit $status, not the settings' refusal"
    grep -qF -- "${event//@/$folder}" "$work/control_err" || fail "$name: the reason: $(cat "$work/control_err")"
    echo "ok: $name"
    continue
  fi
  if [ -n "$settings" ]; then
    # shellcheck disable=SC2086 # the settings are words
    control -T --set-settings "$task" ${settings//@/$folder}
  fi
  LANG=C "$tool" -T --start-task "$task" -W >"$work/events" 2>"$work/control_err" ||
    fail "$name: the run failed: $(cat "$work/control_err")"
  if [ "$outcome" = left ]; then
    [ -e "$path" ] || fail "$name: $path was removed; events: $(events)"
  else
    [ ! -e "$path" ] || fail "$name: $path was left; events: $(events)"
  fi
  if [ "${event:0:1}" = "!" ]; then
    ! events | grep -qF -- "${event:1}" || fail "$name: an event with '${event:1}': $(events)"
  else
    events | grep -qF -- "$event" || fail "$name: no event with '$event': $(events)"
  fi
  echo "ok: $name"
done

umount "$work/slow"
wait "$slow" || true
slow=
stop_vorn
echo "scan settings e2e: all passed"
