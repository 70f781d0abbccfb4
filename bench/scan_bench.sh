#!/usr/bin/env bash
# The scan as the service runs it, beside two references, in interleaved rounds of one run.
#
# A tree of small files (100 folders) is scanned in each round by:
#   reader     a plain one-walk C reader (scan_reader: getdents, openat, read, close);
#   service    an on-demand task of the running service over the tree, started with the control tool,
#              which follows its progress to its end (`vorn-control -T --start-task <task> --progress`):
#              the walk, the engine, the exclude manager, the threat action decider, the scan events
#              observer, the events and the progress, with the service's default settings;
#   reporting  the same task with ReportCleanObjects=Yes: an ObjectProcessed event for every file,
#              stored in the events database;
#   clamdscan  the same tree through clamd with a database of one signature of our own, when clamd and
#              clamdscan are installed (apt-get install clamav-daemon clamdscan).
# Then one more, untimed, run of the reader, the service and the reporting task under strace gives the
# system calls per file of each.
#
# Prints the median and range (fastest..slowest) of the rounds of each, and the ratios of the medians:
# the reader's time over the service's (1.0: as fast as the reader), and clamdscan's time over the
# service's. Runs inside the sandbox, from the repository:
#   ./dev sandbox bench/scan_bench.sh [rounds] [files]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${VORN_BENCH_BUILD:-$here/../build}
reader=$build/bench/scan_reader
rounds=${1:-7}
files=${2:-100000}
tool=/opt/orvanel/vorn/bin/vorn-control
vorn=/opt/orvanel/vorn/libexec/vorn
marker=/var/run/vorn.mrk
[ -x "$reader" ] || { echo "no $reader: build the tree first" >&2; exit 1; }
[ -x "$vorn" ] || { echo "no service at $vorn: run this inside the sandbox (./dev sandbox ...)" >&2; exit 1; }

work=$(mktemp -d /var/tmp/scan_bench.XXXXXX)
service=
. "$here/support/clamd.sh"
trap '[ -z "$service" ] || kill -TERM "$service" 2>/dev/null || true
      [ -z "$clamd_pid" ] || kill -TERM "$clamd_pid" 2>/dev/null || true
      wait 2>/dev/null || true; rm -rf "$work"' EXIT

tree=$work/tree
per_folder=$(((files + 99) / 100))
for ((d = 0; d < 100; d++)); do
  mkdir -p "$tree/d$d"
  for ((f = 0; f < per_folder && d * per_folder + f < files; f++)); do
    printf 'plain text of a small file, about a hundred bytes long, nothing to find here at all: %d\n' \
      "$f" >"$tree/d$d/f$f"
  done
done

"$vorn" --disable-watchdog >"$work/vorn.out" 2>&1 &
service=$!
until [ -e "$marker" ]; do
  kill -0 "$service" 2>/dev/null || { cat "$work/vorn.out" >&2; echo "the service ended early" >&2; exit 1; }
  sleep 0.05
done
control() { "$tool" "$@" >/dev/null || { echo "vorn-control $* failed" >&2; exit 1; }; }
for task in Bench_Scan Bench_Report; do
  control -T --create-task "$task" --type ODS
  control -T --set-settings "$task" --del-path / --add-path "$tree"
done
control -T --set-settings Bench_Report ReportCleanObjects=Yes

have_clamd=0
if clamd_installed; then
  have_clamd=1
  # One body signature of our own, which nothing in the tree holds.
  clamd_configure "$work/clamd" bench.ndb \
    "Bench.Sample.A:0:*:$(printf 'vorn bench sample signature' | od -An -tx1 | tr -d ' \n')" 'User root'
  clamd_start "$work/clamd" || exit 1
fi

now() { echo "${EPOCHREALTIME/,/.}"; }
# Runs the command once and appends its wall time in seconds to the named list.
timed() {
  local list=$1 start end
  shift
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/$list"
}
scan_task() { "$tool" -T --start-task "$1" --progress >/dev/null; }
clamd_scan() { clamdscan -c "$work/clamd/clamd.conf" --no-summary "$tree" >/dev/null || [ $? -eq 1 ]; }

# A round of each before the timed ones fills the caches.
"$reader" "$tree" >/dev/null
scan_task Bench_Scan
for ((r = 0; r < rounds; r++)); do
  timed reader "$reader" "$tree"
  timed service scan_task Bench_Scan
  timed reporting scan_task Bench_Report
  [ "$have_clamd" -eq 0 ] || timed clamdscan clamd_scan
done

median() { sort -g "$work/$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -g "$work/$1" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f..%.3f", lo, hi }'; }
line() { printf '  %-10s %8.3f s  [%s]  %6.2f us a file\n' "$1" "$(median "$1")" "$(range "$1")" \
  "$(awk -v t="$(median "$1")" -v n="$files" 'BEGIN { print t * 1e6 / n }')"; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }

echo "scan of $files files in 100 folders, $rounds interleaved rounds, median [fastest..slowest]"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
line reader
line service
line reporting
[ "$have_clamd" -eq 0 ] || line clamdscan
echo "service:   $(ratio reader service) of the reader's speed (goal: at least 0.7)"
echo "reporting: $(ratio reader reporting) of the reader's speed with ObjectProcessed on (goal: at least 0.5)"
if [ "$have_clamd" -eq 1 ]; then
  echo "service:   $(ratio clamdscan service)x clamdscan's per-file speed (goal: at least 3)"
else
  echo "clamdscan: not installed, left out"
fi

# System calls per file: the reader's whole run, and the service's threads during one scan.
if command -v strace >/dev/null; then
  calls() { awk -v n="$files" '
    $NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" { c[$NF] = $4; t += $4 }
    END {
      printf "%.2f (", t / n
      m = 0
      for (k in c) order[++m] = k
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (c[order[j]] > c[order[i]]) { x = order[i]; order[i] = order[j]; order[j] = x }
      for (i = 1; i <= m && i <= 8; i++) printf "%s%s %.2f", (i > 1 ? ", " : ""), order[i], c[order[i]] / n
      printf ")\n"
    }' "$1"; }
  strace -c -f -o "$work/reader.strace" "$reader" "$tree" >/dev/null
  traced() {
    strace -c -f -p "$service" -o "$work/$1.strace" 2>/dev/null &
    tracer=$!
    sleep 1
    scan_task "$2"
    kill -INT "$tracer"
    wait "$tracer" || true
  }
  traced service Bench_Scan
  traced reporting Bench_Report
  echo "system calls per file: reader    $(calls "$work/reader.strace")"
  echo "                       service   $(calls "$work/service.strace")"
  echo "                       reporting $(calls "$work/reporting.strace")"
fi
