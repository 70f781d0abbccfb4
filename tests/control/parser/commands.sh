# What the sandbox scripts of the parsed commands share, sourced by each: the tool and the service
# (service.sh), and the checks of one command line, whose answer goes to standard error alone.

source "$(dirname "${BASH_SOURCE[0]}")/../../remote_actions/tasks/service.sh"

# answers <exit status> <stdout> <stderr> -- <arguments...>
answers() {
  answers_as "" "$@"
}

# answers_as <user> <exit status> <stdout> <stderr> -- <arguments...>: as above, run as the user (as
# root for "").
answers_as() {
  local user=$1 want_status=$2 want_out=$3 want_err=$4
  shift 5
  local runner=() out err status
  [ -z "$user" ] || runner=(runuser -u "$user" --)
  out=$(LANG=C "${runner[@]}" "$tool" "$@" 2>/tmp/command_err)
  status=$?
  err=$(cat /tmp/command_err)
  [ "$status" -eq "$want_status" ] || fail "$*: exit $status, expected $want_status (stderr: $err)"
  [ "$out" == "$want_out" ] || fail "$*: stdout '$out', expected '$want_out'"
  [ "$err" == "$want_err" ] || fail "$*: stderr '$err', expected '$want_err'"
}

# expect <exit status> <stderr> -- <arguments...>; nothing may reach standard output.
expect() {
  local want_status=$1 want_err=$2
  shift 2
  answers "$want_status" "" "$want_err" "$@"
}

refused() {  # <stderr after "Invalid syntax: "> -- <arguments...>
  local text=$1
  shift
  expect 1 "Invalid syntax: $text" "$@"
}

# shows <arguments...>: the tool must end with 0 and write nothing to standard error; what it printed
# is left in $out.
shows() {
  out=$(LANG=C "$tool" "$@" 2>/tmp/command_err)
  local status=$?
  [ "$status" -eq 0 ] || fail "$*: exit $status (stderr: $(cat /tmp/command_err))"
  [ ! -s /tmp/command_err ] || fail "$*: stderr '$(cat /tmp/command_err)'"
}

# forbidden <user> <arguments...>: the user's command is refused for want of rights, the option word
# after the group named.
forbidden() {
  local user=$1
  shift
  local out err status
  out=$(cd / && LANG=C runuser -u "$user" -- "$tool" "$@" 2>/tmp/command_err)
  status=$?
  err=$(cat /tmp/command_err)
  local want="Forbidden command: you do not have enough rights to execute '$2' command"
  [ "$status" -eq 65 ] && [ -z "$out" ] && [ "$err" == "$want" ] ||
    fail "$user $*: exit $status, stdout '$out', stderr '$err'"
}
