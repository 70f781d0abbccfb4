#!/usr/bin/env bash
# vorn-control's command selection and parsing as the user sees them, inside the sandbox with the
# service stopped: none of these needs a connection.
set -uo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect <exit status> <stdout> <stderr> -- <arguments...>
expect() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 4
  local out err status
  out=$(LANG=C "$tool" "$@" 2>/tmp/selection_err)
  status=$?
  err=$(cat /tmp/selection_err)
  [ "$status" -eq "$want_status" ] || fail "$*: exit $status, expected $want_status (stderr: $err)"
  [ "$out" == "$want_out" ] || fail "$*: stdout '$out', expected '$want_out'"
  [ "$err" == "$want_err" ] || fail "$*: stderr '$err', expected '$want_err'"
}

# The help of one group: the -W group has one row.
expect 0 "Command Help: 
 -W                                   enable event output
                                      --query <filter>  event filter" "" -- --help -W

expect 1 "" "Ambiguous command: 
[-T] --start-task <task id or name> [--progress] [-W]
[-T] --stop-task <task id or name> [-W]" -- --st t1

expect 65 "" "Unknown command: '--no-such'" -- -T no-such
expect 65 "" "Unknown command: '--help'" -- help

# The task parsers refuse bad words before any connection.
expect 1 "" "Invalid syntax: Incorrect number of arguments" -- -T --start-task
expect 1 "" "Missing required argument: Missing task ID or task name" -- -T --start-task -W
expect 1 "" "Invalid syntax: -W and --progress options cannot be used simultaneously" -- --start-task -W --progress t1
expect 1 "" "Invalid syntax: Unknown argument: 't2'" -- --start-task t1 t2
expect 1 "" "Invalid task ID: Task ID must not start with a zero character" -- --stop-task 0
expect 1 "" "Invalid syntax: Unknown argument: '--jsons'" -- --get-task-list --jsons

[ "$failures" -eq 0 ] && echo "command selection black box: all passed"
exit $(( failures > 0 ))
