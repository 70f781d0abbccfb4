# Debian's clamd as the benchmarks' reference, with a database of one signature of our own. Sourced.
#
#   clamd_installed                        true when clamd and clamdscan are installed
#   clamd_configure folder file signature [configuration line...]
#                                          writes folder/db/file holding the signature line and
#                                          folder/clamd.conf: its socket, database folder and log in
#                                          folder, in the foreground, then the lines given
#   clamd_start folder                     starts clamd on folder/clamd.conf (its pid in clamd_pid) and
#                                          waits up to 30 s for its socket; when it does not listen, says
#                                          why on stderr, leaves clamd_pid empty and returns 1
# The caller stops clamd (kill -TERM "$clamd_pid").

clamd_pid=

clamd_installed() {
  command -v clamd >/dev/null && command -v clamdscan >/dev/null
}

clamd_configure() {
  local folder=$1 file=$2 signature=$3
  shift 3
  mkdir -p "$folder/db"
  printf '%s\n' "$signature" >"$folder/db/$file"
  printf '%s\n' "LocalSocket $folder/clamd.sock" "DatabaseDirectory $folder/db" "Foreground yes" \
    "LogFile $folder/clamd.log" "$@" >"$folder/clamd.conf"
}

clamd_start() {
  local folder=$1
  clamd --config-file="$folder/clamd.conf" >/dev/null 2>&1 &
  clamd_pid=$!
  for _ in $(seq 300); do
    [ -S "$folder/clamd.sock" ] && return 0
    kill -0 "$clamd_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "clamd did not start: $(cat "$folder/clamd.log" 2>/dev/null)" >&2
  kill -TERM "$clamd_pid" 2>/dev/null || true
  clamd_pid=
  return 1
}
