#!/usr/bin/env bash
# In a sanitizer build, a report of any program run in the sandbox fails the sandbox's run, even when
# the program's exit code is thrown away and when it runs as another user; a clean run stays clean.
set -euo pipefail
sandbox=$1 build=$2 probe=$3
[ "$(id -u)" -eq 0 ] || exit 77
fail() { echo "FAIL: $*" >&2; exit 1; }

"$sandbox" --build "$build" -- "$probe" clean || fail "a clean run failed"

for run_as in root nobody; do
  as=()
  [ "$run_as" = root ] || as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  status=0
  output=$("$sandbox" --build "$build" -- sh -c '"$@" >/dev/null 2>&1; exit 0' sh "${as[@]}" "$probe" report 2>&1) ||
    status=$?
  [ "$status" -ne 0 ] || fail "a report of a program run as $run_as left the run green"
  grep -q 'sandbox: sanitizer report report\.sanitizer_probe\.[0-9]' <<<"$output" || fail "unnamed report: $output"
  grep -Eq 'ThreadSanitizer: data race|AddressSanitizer: heap-buffer-overflow' <<<"$output" ||
    fail "the report is not shown: $output"
done
echo "sanitizer reports fail the run"
