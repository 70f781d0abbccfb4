#!/usr/bin/env bash
# Inside the sandbox: the service hears of the scanning engine's bases. The engine's start is traced,
# an update with a good signature list is traced and reports nothing, and an update with a list that
# fails its checks (writable by its group) gives one BasesIntegrityCheckFailed event about the update
# task. The task is started, and the events read back, by a small client admitted as the control tool.
# Argument: the event query client.
set -euo pipefail

query=$1
tool=/opt/orvanel/vorn/bin/vorn-control
bases=/var/opt/orvanel/vorn/private/bases
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true
      umount "$tool" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

traced() { grep -qF -- "$1" "$traces"/vorn.*.log; }
# Waits up to 30 seconds for a command to succeed.
await() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
rejections() { "$tool" list --where EventType = u32:27 0 AND | grep -P '^event\t' || true; }
stopped() { "$tool" state Update | grep -qx "$(printf 'state\t6')"; }
rejected() { [ -n "$(rejections)" ]; }

mkdir -p "$bases"
start_vorn
mount --bind "$query" "$tool"
traced " EngineLoaded" || fail "the engine's start is not traced"
! traced " BasesUpdated" || fail "an update is traced before any ran"

printf 'vorn-signatures 1\nTest.Sample.good Trojware 4 c0ffee\n' >"$bases/good.sig"
chmod 0644 "$bases/good.sig"
"$tool" start Update | grep -qx "result 0x00000000" || fail "the update task did not start"
await traced " BasesUpdated" || fail "the update is not traced"
await stopped || fail "the update task did not stop"
[ -z "$(rejections)" ] || fail "a good list was reported: $(rejections)"

chmod 0664 "$bases/good.sig"
"$tool" start Update | grep -qx "result 0x00000000" || fail "the update task did not start again"
await rejected || fail "the rejection was not reported"
await stopped || fail "the update task did not stop"
events=$(rejections)
[ "$(wc -l <<<"$events")" = 1 ] || fail "not one rejection: $events"
# Critical, from the product, about no user, with the update task's type, name, id and run (the fields
# come back in the storer's column order).
[ "$(cut -f5-7 <<<"$events")" = "$(printf '0\t2\t-')" ] || fail "the rejection's header: $events"
fields=$(cut -f8- <<<"$events" | tr '\t' '\n' | sort | tr '\n' ' ')
[[ "$fields" =~ ^RuntimeTaskId=u:[0-9]+\ TaskId=u:4\ TaskName=t:Update\ TaskType=t:Update\ $ ]] ||
  fail "the rejection's fields: $events"

umount "$tool"
stop_vorn
echo "bases e2e: all passed"
