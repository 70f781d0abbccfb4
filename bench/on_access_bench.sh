#!/usr/bin/env bash
# The on-access scan's cost, in the sandbox (./dev sandbox bench/on_access_bench.sh build/bench/on_access_bench):
# the same work with File_Threat_Protection started and stopped, in interleaved rounds, each figure with
# its median and range and the ratio of the medians:
#   (a) open and close of a file already opened (clean, cached), ns
#   (b) first open of a 1 MiB file written before the state was set (so not looked at since), us
#   (c) unpacking a tree of 20,000 files of 1 to 8 KiB with tar and reading every file, ms
# each also with the floor that this kernel allows any scanner of permission events, in the same rounds:
# a bare listener of the service's class and marks on the benchmark's mount whose four readers allow
# every open at once ("floor"), and one that first lays a kernel ignore mark on each file it sees
# ("floor+ignore", the least a scanner with a verdict cache in the kernel can cost),
#   (d) the work of (c) under ClamAV's on-access scanner with prevention (clamonacc and clamd of Debian's
#       clamav-daemon, installed beforehand with apt-get; skipped when absent), given a database of one
#       signature of our own, since nothing can be downloaded
# ROUNDS (default 5) sets the number of rounds of each state; REFERENCE=no leaves (d) out.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/support/clamd.sh"

work_bin=$(realpath "${1:?the path of on_access_bench}")
rounds=${ROUNDS:-5}
tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d /var/tmp/on_access_bench.XXXXXX)

mkdir -p /var/opt/orvanel/vorn/common
printf '[General]\nUseFanotify=yes\n' >/var/opt/orvanel/vorn/common/vorn.ini
/opt/orvanel/vorn/libexec/vorn --disable-watchdog >"$work/service.log" 2>&1 &
service=$!
trap 'kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null' EXIT
until [ -e /var/run/vorn.mrk ]; do sleep 0.1; done

# The tree: 200 folders of 100 files, 1 to 8 KiB each, packed once.
mkdir -p "$work/source"
for d in $(seq 0 199); do
  mkdir -p "$work/source/d$d"
  for f in $(seq 0 99); do
    head -c $(( (RANDOM % 8 + 1) * 1024 )) /dev/urandom >"$work/source/d$d/f$f.c"
  done
done
tar -cf "$work/tree.tar" -C "$work/source" .
echo cached >"$work/cached"

protection() {  # on | off; the state stays when the task is in it already
  local wanted=Stopped
  if [ "$1" = on ]; then
    wanted=Started
    "$tool" -T --start-task File_Threat_Protection >/dev/null 2>&1 || true
  else
    "$tool" -T --stop-task File_Threat_Protection >/dev/null 2>&1 || true
  fi
  "$tool" -T --get-task-state File_Threat_Protection | grep -q "State  : $wanted" ||
    { echo "File_Threat_Protection is not $wanted" >&2; exit 1; }
}

# The reference: clamd with a database of its own, and clamonacc watching the benchmark's folder and the
# folders made in it (its extra scanning) with prevention, started for each of its rounds.
reference=no
if [ "${REFERENCE:-yes}" != no ] && command -v clamonacc >/dev/null && command -v clamd >/dev/null; then
  reference=yes
  # clamd's own files stay off the watched mount, so that it never waits on its own scanner.
  clam=$(mktemp -d /tmp/clamav.XXXXXX)
  clamd_configure "$clam" bench.hdb '44d88612fea8a8f36de82e1278abb02f:68:Vorn.Bench.Test' \
    "TemporaryDirectory $clam" "OnAccessIncludePath $work" 'OnAccessExtraScanning yes' \
    'OnAccessPrevention yes' 'OnAccessMaxThreads 8' 'User clamav' 'OnAccessExcludeUname clamav'
  # clamd scans as clamav, whose accesses clamonacc leaves out; the benchmark's own, as root, are scanned.
  chown -R clamav "$clam"
  chmod 755 "$clam"
  trap 'kill -TERM "$service" $clamd_pid 2>/dev/null; wait 2>/dev/null' EXIT
  clamd_start "$clam" || exit 1
fi

# The floor's listener, with protection off; the alarm it sets ends it if the benchmark does not.
mount=$(findmnt -n -o TARGET --target "$work")
floor_on() {  # allow | ignore
  coproc floor { exec timeout -s KILL 600 "$work_bin" floor "$1" 600 4 "$mount"; }
  read -r ready <&"${floor[0]}" && [ "$ready" = ready ] || { echo "the floor's listener did not start" >&2; exit 1; }
}
floor_off() {
  kill -TERM "$floor_PID" 2>/dev/null || true
  wait "$floor_PID" 2>/dev/null || true
}

reference_on() {
  clamonacc --config-file="$clam/clamd.conf" --foreground --fdpass --log="$clam/clamonacc.log" >/dev/null 2>&1 &
  clamonacc_pid=$!
  sleep 3  # its marks are in place once it has read its configuration
  kill -0 "$clamonacc_pid" 2>/dev/null || { echo "clamonacc did not start: $(tail -3 "$clam/clamonacc.log")" >&2; exit 1; }
}
reference_off() {
  kill -TERM "$clamonacc_pid" 2>/dev/null || true
  wait "$clamonacc_pid" 2>/dev/null || true
}

declare -A figures
for round in $(seq 1 "$rounds"); do
  order=(off on floor ignore)
  [ $((round % 2)) -eq 0 ] && order=(ignore floor on off)
  for state in "${order[@]}"; do
    protection off
    mkdir -p "$work/fresh_$round$state"
    "$work_bin" make "$work/fresh_$round$state" 100 1024
    case $state in
      on | off) protection "$state" ;;
      floor) floor_on allow ;;
      ignore) floor_on ignore ;;
    esac
    sleep 1  # what a change of state sets off (the service's events, the listener's start) settles first
    figures[a_$state]+="$("$work_bin" cached "$work/cached" 200000) "
    figures[b_$state]+="$("$work_bin" fresh "$work/fresh_$round$state" 100) "
    rm -rf "$work/fresh_$round$state"
    mkdir -p "$work/tree_$round$state"
    figures[c_$state]+="$("$work_bin" tree "$work/tree.tar" "$work/tree_$round$state") "
    rm -rf "$work/tree_$round$state"
    case $state in floor | ignore) floor_off ;; esac
  done
  if [ "$reference" = yes ]; then
    protection off
    reference_on
    mkdir -p "$work/tree_${round}ref"
    figures[d_on]+="$("$work_bin" tree "$work/tree.tar" "$work/tree_${round}ref") "
    reference_off
    rm -rf "$work/tree_${round}ref"
  fi
done
protection off

# median, min, max of the words given
stats() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
row() {  # label, unit, state, key of the state, key of off
  local median min max off
  read -r median min max <<<"$(stats <<<"${figures[$4]}")"
  off=$(stats <<<"${figures[$5]}" | cut -d' ' -f1)
  printf '%-52s %-13s %10s %s [%s..%s]  /off %.3f\n' "$1" "$3" "$median" "$2" "$min" "$max" \
    "$(awk -v a="$median" -v b="$off" 'BEGIN { print a / b }')"
}
report() {  # key, label, unit
  row "$2" "$3" off "$1_off" "$1_off"
  row "" "$3" vorn "$1_on" "$1_off"
  row "" "$3" floor "$1_floor" "$1_off"
  row "" "$3" floor+ignore "$1_ignore" "$1_off"
}
echo "on-access benchmark, $rounds interleaved rounds of each state, medians [range]; $(uptime)"
report a "(a) open of a cached clean file" ns
report b "(b) first open of a 1 MiB file" us
report c "(c) unpack 20,000 files with tar and read them all" ms
if [ "$reference" = yes ]; then
  row "(d) the work of (c) under ClamAV's clamonacc" ms clamonacc d_on c_off
  printf '%-52s clamonacc/vorn %.1f\n' "" "$(awk -v a="$(stats <<<"${figures[d_on]}" | cut -d' ' -f1)" \
    -v b="$(stats <<<"${figures[c_on]}" | cut -d' ' -f1)" 'BEGIN { print a / b }')"
else
  echo "(d) skipped: no clamonacc and clamd (apt-get install clamav-daemon)"
fi
