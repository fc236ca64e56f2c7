#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors and runs the whole test suite.
#   usage: bash scripts/test.sh [--sanitize] [CTEST_OPTION...]
# With --sanitize the suite runs on a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-sanitize/), where any report fails the test that caused it. Further options go to
# ctest, after its defaults.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# bindfs: a file system in user space, which makes no files with no name, for the tests of a
# folder on a file system that cannot.
install_missing_packages "${planesplit_packages[@]}" bindfs
options=(-DPLANESPLIT_WERROR=ON)
if [ "${1:-}" = --sanitize ]; then
  shift
  planesplit_build="$planesplit_root/build-sanitize"
  options+=(-DPLANESPLIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
build_planesplit "${options[@]}"
cd "$planesplit_build"
ctest --output-on-failure -j "$(nproc)" "$@"
