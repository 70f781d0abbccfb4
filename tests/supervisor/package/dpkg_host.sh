#!/usr/bin/env bash
# Builds the package of the build and of the same product at the next major version (signed with
# the same key), then runs dpkg_inside.sh with both in the sandbox, where dpkg is real.
#   dpkg_host.sh <source folder> <build folder> <systemd-like init>
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "the sandbox needs root: skipped"; exit 77; }
source_dir=$1
build=$2
init=$3
here=$(cd "$(dirname "$0")" && pwd)

# As many jobs as the test holds processors (its PROCESSORS in CMakeLists.txt).
export VORN_JOBS=${VORN_JOBS:-8}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
next=$((${version%%.*} + 1)).0.0.0
first=$("$source_dir/supervisor/package/build-deb" "$build")
second=$("$source_dir/supervisor/package/build-deb" --version "$next" "$build")
exec "$source_dir/scripts/sandbox" --build "$build" --stand-ins --deb -- \
  "$here/dpkg_inside.sh" "$first" "$second" "$init"
