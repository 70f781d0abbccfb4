# What the sandbox scripts of the task commands share, sourced by each: the tool's path, the count of
# failures, the service, started once for the script and stopped when the script exits, and the run
# of one command with the check of what it printed, and scan tasks whose runs end soon.

tool=/opt/orvanel/vorn/bin/vorn-control
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Starts vorn, its output in the given file, and waits up to 30 s until it is ready; the script ends
# when it does not get ready.
start_service() {
  local log=$1 marker=/var/run/vorn.mrk
  /opt/orvanel/vorn/libexec/vorn --disable-watchdog >"$log" 2>&1 &
  service=$!
  trap 'kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null' EXIT
  for _ in $(seq 300); do
    [ -e "$marker" ] && return 0
    kill -0 "$service" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: the service did not get ready" >&2
  cat "$log" >&2
  exit 1
}

# Runs the tool in $work (set by the script); sets $out, $err and $status.
run() {
  out=$(cd "$work" && LANG=C "$tool" "$@" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
}

expect() {  # name, expected status, expected stdout, expected stderr
  [ "$status" -eq "$2" ] || fail "$1: exit $status, expected $2 (stdout '$out', stderr '$err')"
  [ "$out" == "$3" ] || fail "$1: stdout '$out', expected '$3'"
  [ "$err" == "$4" ] || fail "$1: stderr '$err', expected '$4'"
}

# create_small_scans <task>...: on-demand scan tasks of one clean file, so that a run ends soon.
create_small_scans() {
  mkdir -p "$work/small"
  echo clean >"$work/small/file"
  printf '{ "ScanScope": [ { "Path": "%s", "UseScanArea": "Yes", "AreaMask": [ "*" ] } ] }\n' "$work/small" >"$work/small.json"
  local task
  for task in "$@"; do
    run -T --create-task "$task" --type ODS --file small.json --json
    [ "$status" -eq 0 ] || fail "create $task: exit $status, '$err'"
  done
}
