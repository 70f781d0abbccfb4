#!/usr/bin/env bash
# Inside the sandbox: what a local user in no product group builds to lead root's scans astray.
# - Links on the path that root names: while root scans the user's folder (or a file in it) with
#   `-T --scan-file ... --action Remove`, the user swaps that folder, again and again, for a link to a
#   folder only root may read. Not one file of that folder goes, and no backup record names it.
# - A tree as deep as the user likes: root's scan of 60,000 levels leaves the levels below the walk's
#   depth limit out (traced and counted), and the service's memory grows by little.
set -euo pipefail

tool=/opt/orvanel/vorn/bin/vorn-control
work=$(mktemp -d)
chmod 0755 "$work"
trap '[ -z "${swapper:-}" ] || kill "$swapper" 2>/dev/null || true
      [ -z "${service:-}" ] || kill -TERM "$service" 2>/dev/null || true' EXIT
source "$(dirname "$0")/../../support/vorn_service.sh"

test_file() { printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$'; printf '%s' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'; }
id scan_attacker >/dev/null 2>&1 || useradd -M scan_attacker
as_attacker() { runuser -u scan_attacker -- "$@"; }

start_vorn

# --- Links swapped in for the folder that root names ----------------------------------------------
secret=$work/rootonly/secret
mkdir -p "$secret"
chmod 0700 "$work/rootonly"
chmod 0700 "$secret"
for i in $(seq 20); do test_file >"$secret/s$i"; done
home=$work/home
mkdir "$home"
chown scan_attacker "$home"
as_attacker mkdir "$home/box" "$home/spare"
# The user's loop: the folder and a link to the secret folder change places at once, over and over.
as_attacker ln -s "$secret" "$home/link"
as_attacker python3 - "$home" <<'EOF' &
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
exchange = 2  # RENAME_EXCHANGE
box, link = (os.path.join(sys.argv[1], name).encode() for name in ("box", "link"))
while True:
    libc.renameat2(-100, box, -100, link, exchange)
EOF
swapper=$!
rounds=60
for ((round = 0; round < rounds; round++)); do
  # The user puts a test file of its own in whichever of the two is the folder now.
  as_attacker sh -c "cat > '$home/spare/eicar.com' && mv '$home/spare/eicar.com' '$home/box/' 2>/dev/null" < <(test_file) || true
  if ((round % 2)); then
    named=$home/box/eicar.com
  else
    named=$home/box
  fi
  LANG=C timeout 60 "$tool" -T --scan-file "$named" --action Remove >/dev/null 2>&1 || true
done
kill "$swapper"
wait "$swapper" 2>/dev/null || true
swapper=
left=$(find "$secret" -type f | wc -l)
[ "$left" -eq 20 ] || fail "links: $((20 - left)) files of the root-only folder were removed in $rounds scans"
LANG=C "$tool" -B --query -n 0 >"$work/backup" 2>&1 || true
! grep -q "$secret" "$work/backup" || fail "links: the backup names the root-only folder: $(grep "$secret" "$work/backup")"
refused=$(grep -c "Cannot open the scan area $home/box" "$traces"/vorn.*.log || true)
echo "links: $rounds scans, $refused of them refused the link on their path, $((20 - left)) root-only files removed"
[ "$refused" -gt 0 ] || fail "links: no scan met the link, the loop did not run"

# --- A tree as deep as the user likes -------------------------------------------------------------
levels=60000
deep=$work/deep
mkdir "$deep"
chown scan_attacker "$deep"
as_attacker python3 - "$deep" "$levels" <<'EOF'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
for level in range(int(sys.argv[2])):
    os.mkdir("d", dir_fd=fd)
    child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = child
with open(os.open("bottom", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as bottom:
    bottom.write("clean")
EOF
peak() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$service/status"; }
before=$(peak)
LANG=C timeout 300 "$tool" -T --scan-file "$deep" >"$work/deep_out" 2>&1 || true
kill -0 "$service" 2>/dev/null || fail "deep: the service died during the scan"
after=$(peak)
growth=$(((after - before) / 1024))
echo "deep: $levels levels, peak memory $((before / 1024)) MB before the scan, $((after / 1024)) MB after"
[ "$growth" -lt 64 ] || fail "deep: the service's peak memory grew by $growth MB"
grep -q "folders deeper than 4096 levels were left out" "$traces"/vorn.*.log ||
  fail "deep: the folders below the depth limit were not reported"

stop_vorn

echo "scan attacks e2e: all passed"
