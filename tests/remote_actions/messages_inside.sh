#!/usr/bin/env bash
# Messages a user can act on, end to end, inside the sandbox: each failure says what failed and on
# which file, with the exit code the README lists: the settings that cannot be stored on a full disk, a
# scan edit that cannot apply, a settings file larger than one request, a restore through a linked
# folder, a named events file that is no database, and a removal that failed counted in the scan table.
set -uo pipefail

source "$(dirname "$0")/../control/parser/commands.sh"
storage=/var/opt/orvanel/vorn/private/storage
# The settings' folder on a small file system of its own, so that it can be filled.
mkdir -p "$storage"
mount -t tmpfs -o size=4m,mode=0700 tmpfs "$storage" || { echo "FAIL: cannot mount a small file system" >&2; exit 1; }
trap 'umount -l "$storage" 2>/dev/null' EXIT
start_service /tmp/messages_service.log
trap 'kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null; umount -l "$storage" 2>/dev/null' EXIT

# A full disk: the settings stay as they were and the file is named.
head -c 8m /dev/zero >"$storage/filler" 2>/dev/null
out=$(LANG=C "$tool" -T --set-app-settings TraceLevel=Detailed 2>&1)
status=$?
[ "$status" -eq 65 ] && [ "$out" == "Cannot write to file: $storage/appSettings.xml (Out of space)" ] ||
  fail "a full disk: exit $status, '$out'"
rm -f "$storage/filler"

# A scan edit that cannot apply is named, as a settings error.
expect 2 "Settings error: Could not apply '--del-path /nope' to the task 'Scan_My_Computer'" -- \
  -T --set-settings Scan_My_Computer --del-path /nope

# A settings file whose changes are more than one request carries.
for i in $(seq 0 4499); do
  printf 'ExcludeMasks.item_%04d=/%04d/%s\n' "$i" "$i" "$(head -c 4000 /dev/zero | tr '\0' x)"
done >/tmp/big.ini
expect 2 "Settings error: Setting '/tmp/big.ini' is too long. Maximum allowed size: 16 MiB" -- \
  -T --set-settings Scan_My_Computer --file /tmp/big.ini
expect 2 "Settings error: Setting '/tmp/big.ini' is too long. Maximum allowed size: 16 MiB" -- \
  -T --set-app-settings --file /tmp/big.ini

# A named events file that is no database, whatever it is; a FIFO is not waited on.
echo junk >/tmp/junk.db
ln -sf "$storage/events.db" /tmp/link.db
mkfifo /tmp/fifo.db
mkdir -p /tmp/folder.db
for db in /tmp/junk.db /tmp/link.db /tmp/fifo.db /tmp/folder.db; do
  out=$(LANG=C timeout 20 "$tool" -E --query --db "$db" 2>&1)
  status=$?
  [ "$status" -eq 65 ] &&
    [ "$out" == "Could not read events from storage. (See 'EventsStoragePath' in --get-app-settings)." ] ||
    fail "--db $db: exit $status, '$out'"
done

# A removal that failed: counted as not disinfected, beside its ObjectNotDisinfected event.
test_file() {
  printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$1"
}
mkdir -p /tmp/source /tmp/read_only
test_file /tmp/source/test.com
mount --bind /tmp/source /tmp/read_only && mount -o remount,bind,ro /tmp/read_only
out=$(LANG=C "$tool" -T --scan-file /tmp/read_only --action Remove 2>&1)
grep -qxF "Not disinfected objects             : 1" <<<"$out" || fail "the failed removal's table: $out"
umount /tmp/read_only

# A restore through a folder that is a link.
mkdir -p /tmp/infected /tmp/real
test_file /tmp/infected/test.com
LANG=C "$tool" -T --scan-file /tmp/infected --action Remove >/dev/null 2>&1
id=$(LANG=C "$tool" -B --query 2>/dev/null | sed -n 's/^ObjectId: //p' | tail -1)
ln -s /tmp/real /tmp/linked
answers 65 "Cannot restore. Check whether directory exists, or choose another directory." "" -- \
  -B --restore "$id" --file /tmp/linked/test.com
[ -z "$(ls /tmp/real)" ] || fail "restored through the link: $(ls /tmp/real)"

[ "$failures" -eq 0 ] && echo "messages: all passed"
exit $((failures > 0))
