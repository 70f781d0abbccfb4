# Sourced by the sandbox scripts that bound the service's memory. A sanitizer keeps freed blocks in its
# quarantine and maps shadow memory, so resident figures mean something only for a plain build.

# Whether the running process $1 carries a sanitizer's runtime.
sanitized() { grep -q 'libasan\|libtsan' "/proc/$1/maps" 2>/dev/null; }

# Resident memory of process $1 in KiB.
resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
