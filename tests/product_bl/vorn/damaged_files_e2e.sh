#!/usr/bin/env bash
# Inside the sandbox: the installed vorn with damaged stores and settings files, and with its settings
# files replaced by links to /etc/shadow. Every start must come up and protect; each damaged file is
# moved aside under a new dated name, reported on standard error and stored as an event.
set -euo pipefail

storage=/var/opt/orvanel/vorn/private/storage
events=$storage/events.db
ini=/var/opt/orvanel/vorn/common/vorn.ini
work=$(mktemp -d)
trap '[ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

expect_in() { grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3"; }; }
# The entries moved aside from $1, one a line.
aside() { ls -d "$1".damaged-* 2>/dev/null || true; }
# The stored IntegrityCheckFailed events of a file.
reports() { sqlite3 "$events" "SELECT COUNT(*) FROM Events WHERE EventType = 0 AND FileName = '$1'"; }

mkdir -p "$storage"
start_vorn "first start"
stop_vorn

# --- A damaged events.db is moved aside and made anew in the same start; a second one keeps the first -
for round in 1 2; do
  head -c 8192 /dev/urandom >"$events"
  cp "$events" "$work/damaged-events.db"
  start_vorn "damaged events.db, round $round"
  stop_vorn
  [ "$(aside "$events" | wc -l)" -eq "$round" ] || fail "round $round: $(aside "$events") moved aside"
  cmp -s "$(aside "$events" | tail -n 1)" "$work/damaged-events.db" ||
    cmp -s "$(aside "$events" | head -n 1)" "$work/damaged-events.db" || fail "round $round: the damaged file was not kept"
  expect_in "$work/err" "$events is damaged" "round $round: the damaged events.db was not reported"
  [ "$(reports "$events")" = 1 ] || fail "round $round: the new events.db holds no event of the damage"
done

# --- Damaged key-value stores start empty; the damaged files are kept -------------------------------
for db in vorn_settings.kvdb vorn_storage.kvdb; do
  path=$storage/$db
  [ -s "$path" ] || fail "$db was not saved"
  cp "$path" "$work/good"
  size=$(stat -c %s "$work/good")
  : >"$work/empty"
  head -c $((size - 3)) "$work/good" >"$work/cut"
  echo "garbage that is no store" >"$work/garbage"
  cp "$work/good" "$work/flipped"
  byte=$(od -An -tu1 -j $((size / 2)) -N1 "$work/good" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 16)))" | dd of="$work/flipped" bs=1 seek=$((size / 2)) conv=notrunc status=none
  count=0
  for kind in empty cut garbage flipped; do
    cp "$work/$kind" "$path"
    start_vorn "$db $kind"
    stop_vorn
    count=$((count + 1))
    [ "$(aside "$path" | wc -l)" -eq "$count" ] || fail "$db $kind: $(aside "$path") moved aside"
    aside "$path" | while read -r kept; do cmp -s "$kept" "$work/$kind" && echo same; done | grep -q same ||
      fail "$db $kind: the damaged file was not kept as it was"
    expect_in "$work/err" "$path is damaged" "$db $kind: not reported"
    [ -s "$path" ] || fail "$db $kind: no new store was saved"
  done
  [ "$(reports "$path")" = 4 ] || fail "$db: $(reports "$path") events of its damage stored, not 4"
done

# --- Damaged settings files give way to their last good copies --------------------------------------
settings=("$storage/appSettings.xml" "$storage/containerSettings.xml" "$storage/netSettings.xml" "$ini")
printf '<?xml version="1.0" encoding="utf-8"?>\n<MaxEventsNumber>1234</MaxEventsNumber>\n' >"$storage/appSettings.xml"
printf '<?xml version="1.0" encoding="utf-8"?>\n<UseDocker>Yes</UseDocker>\n' >"$storage/containerSettings.xml"
printf '<?xml version="1.0" encoding="utf-8"?>\n<NetworkPorts></NetworkPorts>\n' >"$storage/netSettings.xml"
printf '[General]\nLocale=en_US.UTF-8\n' >"$ini"
start_vorn "good settings files"
stop_vorn
for file in "${settings[@]}"; do
  cmp -s "$file" "$file.last-good" || fail "no last good copy of $file"
  cp "$file" "$work/$(basename "$file").good"
  printf '\x01\x02 not what it should be <' >"$file"
done
start_vorn "damaged settings files"
stop_vorn
for file in "${settings[@]}"; do
  cmp -s "$file" "$work/$(basename "$file").good" || fail "$file was not put back from its last good copy"
  [ "$(aside "$file" | wc -l)" -eq 1 ] || fail "$file was not moved aside"
  expect_in "$work/err" "$file is damaged" "the damaged $file was not reported"
  expect_in "$work/err" "its last good copy took its place" "the copy of $file was not reported"
done

# --- Settings files that are links to /etc/shadow are not read: the defaults are in use -------------
sha256sum /etc/shadow >"$work/shadow.sum"
for file in "${settings[@]}"; do
  rm -f "$file" "$file.last-good"
  ln -s /etc/shadow "$file"
done
start_vorn "settings files linked to /etc/shadow"
stop_vorn
sha256sum -c --quiet "$work/shadow.sum" || fail "/etc/shadow was changed"
for file in "${settings[@]}"; do
  [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file is still there"
  [ "$(aside "$file" | wc -l)" -eq 2 ] || fail "the link $file was not moved aside"
  [ "$(readlink "$(aside "$file" | tail -n 1)")" = /etc/shadow ] || fail "the link $file was not kept as a link"
  expect_in "$work/err" "$file is damaged (it is a link)" "the link $file was not reported"
  [ "$(reports "$file")" = 2 ] || fail "$file: $(reports "$file") events of its damage stored, not 2"
done
expect_in "$work/err" "the defaults are in use" "the defaults were not reported"
root_entry=$(grep '^root:' /etc/shadow | cut -d: -f2)
if [ -n "$root_entry" ] && [ "${#root_entry}" -gt 2 ] && grep -rqF -- "$root_entry" "$traces" "$work/err"; then
  fail "the content of /etc/shadow reached the traces"
fi
echo "PASS"
