#!/usr/bin/env bash
# The service's CPU time for one one-shot command, `vorn-control -T --get-task-list` (a connection,
# its admission and roles, one call, the close), beside clamd's for one `clamdscan --ping` when ClamAV
# is installed (a database of our own: one digest). Rounds of each alternate; each figure is the median
# and range over the rounds of the service's (or clamd's) user and system time divided by the calls;
# the service's threads and resident memory are shown before and after all the calls. Run it in the sandbox:
#
#   ./dev sandbox bench/connection_cost_bench.sh [rounds] [calls a round]     (default 7 and 200)
set -euo pipefail

rounds=${1:-7}
calls=${2:-200}
tool=/opt/orvanel/vorn/bin/vorn-control
marker=/var/run/vorn.mrk
work=$(mktemp -d)
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
threads() { awk '/^Threads/ {print $2}' "/proc/$1/status"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

/opt/orvanel/vorn/libexec/vorn --disable-watchdog >"$work/vorn.log" 2>&1 &
vorn=$!
. "$(dirname "${BASH_SOURCE[0]}")/support/clamd.sh"
trap 'kill -TERM $vorn $clamd_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
until [ -e "$marker" ]; do kill -0 "$vorn" || { cat "$work/vorn.log"; exit 1; }; sleep 0.05; done

if clamd_installed; then
  clamd_configure "$work" bench.hdb '44d88612fea8a8f36de82e1278abb02f:68:Bench-Test-File' 'User root'
  clamd_start "$work" || true
fi

# Milliseconds of CPU per call of the command, spent by the process pid.
per_call() {
  local pid=$1
  shift
  local before
  before=$(cpu "$pid")
  for _ in $(seq "$calls"); do "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; done
  echo "scale=4; ($(cpu "$pid") - $before) * 1000 / $ticks / $calls" | bc
}

summary() {
  sort -n | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "median %.3f ms   range %.3f to %.3f ms", m, v[1], v[NR]}'
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "service before: $(threads "$vorn") threads, resident $(rss "$vorn") KiB"
: >"$work/vorn.cost"
: >"$work/clamd.cost"
for _ in $(seq "$rounds"); do
  per_call "$vorn" "$tool" -T --get-task-list >>"$work/vorn.cost"
  if [ -n "$clamd_pid" ]; then
    per_call "$clamd_pid" clamdscan --config-file="$work/clamd.conf" --ping 1 >>"$work/clamd.cost"
  fi
done
echo "service after $((rounds * calls)) calls: $(threads "$vorn") threads, resident $(rss "$vorn") KiB"
echo "CPU per one-shot call, $rounds rounds of $calls calls:"
echo "  vorn (vorn-control -T --get-task-list)  $(summary <"$work/vorn.cost")"
if [ -n "$clamd_pid" ]; then
  echo "  clamd (clamdscan --ping)               $(summary <"$work/clamd.cost")"
  echo "  ratio (vorn / clamd, medians): $(echo "scale=2; $(median <"$work/vorn.cost") / $(median <"$work/clamd.cost")" | bc)"
fi
echo "load average: $(cat /proc/loadavg)"
