#!/usr/bin/env bash
# Builds the package of the build and of the same product at version 2.0.0.0 (signed with the same
# key), then runs dpkg_inside.sh with both in the sandbox, where dpkg is real.
#   dpkg_host.sh <source folder> <build folder> <systemd-like init>
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "the sandbox needs root: skipped"; exit 77; }
source_dir=$1
build=$2
init=$3
here=$(cd "$(dirname "$0")" && pwd)

# As many jobs as the test holds processors (its PROCESSORS in CMakeLists.txt).
export VORN_JOBS=${VORN_JOBS:-8}
# The second version is built beside the build (scripts/version-tree) unless it is there already,
# and then only brought up to date.
second_build=$build-v2
[ -f "$second_build/build.ninja" ] || "$source_dir/scripts/version-tree" "$build" 2.0.0.0 "$second_build" >/dev/null
cmake --build "$second_build" -j "$VORN_JOBS" >/dev/null
first=$("$source_dir/supervisor/package/build-deb" "$build")
second=$("$source_dir/supervisor/package/build-deb" "$second_build")
exec "$source_dir/scripts/sandbox" --build "$build" --stand-ins --deb -- \
  "$here/dpkg_inside.sh" "$first" "$second" "$init"
