#!/usr/bin/env bash
# A checkout under /tmp, with its build inside it or under /var/tmp (there with a second build beside
# it, as scripts/version-tree makes), runs through the sandbox: the sandbox's fresh /tmp and /var/tmp
# must hide none of them. The checkout is a copy of the sandbox scripts with a small project whose
# install lays out what the sandbox reads.
set -euo pipefail
scripts=$1 inside=$2
[ "$(id -u)" -eq 0 ] || exit 77
fail() { echo "FAIL: $*" >&2; exit 1; }

checkout=$(mktemp -d /tmp/vorn-checkout.XXXXXX)
outside_build=$(mktemp -d /var/tmp/vorn-build.XXXXXX)
host_scratch=$(mktemp /tmp/vorn-host-scratch.XXXXXX)
trap 'rm -rf "$checkout" "$outside_build" "$outside_build-v2" "$host_scratch"' EXIT
mkdir "$outside_build-v2"
echo second > "$outside_build-v2/second"

mkdir "$checkout/scripts" "$checkout/tests"
cp "$scripts/sandbox" "$scripts/stand-in" "$checkout/scripts/"
cp "$inside" "$checkout/tests/inside.sh"
echo shipped > "$checkout/shipped"
cat > "$checkout/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(checkout_probe VERSION 9.8.7 LANGUAGES NONE)
install(FILES shipped DESTINATION /var/opt/orvanel/vorn/common)
CMAKE

for build in "$checkout/build" "$outside_build"; do
  cmake -S "$checkout" -B "$build" >/dev/null
  for layout in "" --package "--package --stand-ins"; do
    # shellcheck disable=SC2086  # the layout is a list of options
    "$checkout/scripts/sandbox" --build "$build" $layout -- \
      "$checkout/tests/inside.sh" "$checkout" "$build" "$host_scratch" "$layout" ||
      fail "build $build, layout '$layout'"
  done
done
echo "checkouts under /tmp run"
