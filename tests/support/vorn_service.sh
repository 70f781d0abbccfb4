# Sourced by the end-to-end scripts that start the installed service more than once: the service's
# paths, a failure that ends the script, and the start and stop of the service with its standard output
# and error in $work/out and $work/err ($work is the caller's scratch folder).

vorn=/opt/orvanel/vorn/libexec/vorn
marker=/var/run/vorn.mrk
traces=/var/log/orvanel/vorn

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts vorn with tracing on and waits, without a deadline of its own (ctest has one), until it is
# ready; the first argument names the start in a failure.
start_vorn() {
  launch_vorn "${1:-start}" --trace-level Detailed
}

# The same with the service's own trace level, for tests whose load detailed traces would slow.
start_vorn_untraced() {
  launch_vorn "${1:-start}"
}

launch_vorn() {
  local name=$1
  shift
  "$vorn" --disable-watchdog "$@" >"$work/out" 2>"$work/err" &
  service=$!
  while [ ! -e "$marker" ]; do
    kill -0 "$service" 2>/dev/null || { cat "$work/err" >&2; fail "$name: vorn ended before it was ready"; }
    sleep 0.05
  done
}

stop_vorn() {
  kill -TERM "$service"
  local status=0
  wait "$service" || status=$?
  service=
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "vorn exited with $status after SIGTERM"; }
}
