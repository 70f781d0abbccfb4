# What the sandbox scripts of the parsed commands share, sourced by each: the tool and the service
# (service.sh), and the checks of one command line, whose answer goes to standard error alone.

source "$(dirname "${BASH_SOURCE[0]}")/../../remote_actions/tasks/service.sh"

# expect <exit status> <stderr> -- <arguments...>; nothing may reach standard output.
expect() {
  local want_status=$1 want_err=$2
  shift 3
  local out err status
  out=$(LANG=C "$tool" "$@" 2>/tmp/command_err)
  status=$?
  err=$(cat /tmp/command_err)
  [ "$status" -eq "$want_status" ] || fail "$*: exit $status, expected $want_status (stderr: $err)"
  [ -z "$out" ] || fail "$*: stdout '$out'"
  [ "$err" == "$want_err" ] || fail "$*: stderr '$err', expected '$want_err'"
}

refused() {  # <stderr after "Invalid syntax: "> -- <arguments...>
  local text=$1
  shift
  expect 1 "Invalid syntax: $text" "$@"
}

not_available() {  # -- <arguments...>, run with the service started
  expect 65 "This command is not available yet" "$@"
}
