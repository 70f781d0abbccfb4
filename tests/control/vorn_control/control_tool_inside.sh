#!/usr/bin/env bash
# vorn-control as a black box with the service stopped, inside the sandbox (the product installed at
# its fixed paths, /run private).
set -uo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
socket=/var/run/bl4control
title="Vorn 1.0 for Linux"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the tool with the given arguments; sets $out, $err and $status.
run() {
  local tool_path=$1
  shift
  out=$(LANG=C "$tool_path" "$@" 2>/tmp/control_err)
  status=$?
  err=$(cat /tmp/control_err)
}

expect() {  # name, expected status, expected stdout prefix, expected stderr
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  [ "$status" -eq "$want_status" ] || fail "$name: exit $status, expected $want_status (stderr: $err)"
  [[ "$out" == "$want_out"* ]] || fail "$name: stdout '$out', expected it to begin with '$want_out'"
  [ "$err" == "$want_err" ] || fail "$name: stderr '$err', expected '$want_err'"
}

rm -f "$socket"

# Help needs no service: a listener on the control socket must never see a connection.
python3 - "$socket" >/tmp/control_accepts 2>&1 <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
s.listen(8)
print("listening", flush=True)
while True:
    connection, _ = s.accept()
    print("accepted", flush=True)
    connection.close()
PY
listener=$!
for _ in $(seq 50); do grep -q listening /tmp/control_accepts 2>/dev/null && break; sleep 0.1; done
run "$tool" --help
expect "help" 0 "Command Help: " ""
grep -q accepted /tmp/control_accepts && fail "help: the tool connected to the control socket"
kill "$listener"
wait "$listener" 2>/dev/null
rm -f "$socket"

# A command that needs the service, with the service stopped.
run "$tool" -T --get-task-list
expect "no service" 64 "" "Could not connect to '$title'"

# An unknown command is refused before any connection.
run "$tool" --no-such-command
expect "unknown command" 65 "" "Unknown command: '--no-such-command'"

# Words that would drive the terminal are shown with their control characters escaped.
run "$tool" $'--x\033[31mRED\a'
expect "command with controls" 65 "" "Unknown command: '--x\\x1b[31mRED\\a'"
run "$tool" -T --get-task-list $'\033[2J\r'
expect "argument with controls" 1 "" "Invalid syntax: Unknown argument: '\\x1b[2J\\r'"

# Full tracing for a user whose trace folder cannot be made (its parent is root's): the tool runs
# without a trace file and says so once; where the folder can be made, the trace goes there.
id control_user >/dev/null 2>&1 || useradd -M control_user
user_folder=/var/log/orvanel/vorn-user/$(id -u control_user)
rm -rf /var/log/orvanel/vorn-user
no_trace="Cannot use the trace folder '$user_folder': Permission denied; running without a trace file"
run_as_user() {
  out=$(LANG=C QEL_ENABLE_ALL_COMPONENTS_LOGGING=1 runuser -u control_user -- "$tool" "$@" 2>/tmp/control_err)
  status=$?
  err=$(cat /tmp/control_err)
}
run_as_user --help
expect "user trace, no folder: help" 0 "Command Help: " "$no_trace"
run_as_user -T --get-task-list
expect "user trace, no folder: no service" 64 "" "$no_trace
Could not connect to '$title'"
[ -e "$user_folder" ] && fail "user trace, no folder: $user_folder was made"
mkdir -m 1777 /var/log/orvanel/vorn-user
run_as_user --help
expect "user trace" 0 "Command Help: " ""
ls "$user_folder"/vorn-control.*.log >/dev/null 2>&1 || fail "user trace: no trace file in $user_folder"
rm -rf /var/log/orvanel/vorn-user

# The tool started from a directory its group may write to: the service would refuse it.
mkdir -p /opt/writable/bin
cp "$tool" /opt/writable/bin/vorn-control
ln -sfn /opt/orvanel/vorn/lib64 /opt/writable/lib64
chmod 0775 /opt/writable/bin
run /opt/writable/bin/vorn-control -T --get-task-list
expect "group-writable directory" 76 "" "Connection refused. Invalid user permissions for '/opt/writable/bin'.
Only root user should have write access to this path."
rm -rf /opt/writable

# Without the loader library the tool cannot start.
mv /opt/orvanel/vorn/lib64/libapp_core_legacy.so /opt/orvanel/vorn/lib64/libapp_core_legacy.so.away
run "$tool" -T --get-task-list
expect "missing loader" 1 "" "Unknown Error(-2147417856)"
run "$tool" --help
expect "missing loader, help" 1 "" "Unknown Error(-2147417856)"
mv /opt/orvanel/vorn/lib64/libapp_core_legacy.so.away /opt/orvanel/vorn/lib64/libapp_core_legacy.so

[ "$failures" -eq 0 ] && echo "vorn-control black box: all passed"
exit $(( failures > 0 ))
