#!/usr/bin/env bash
# Sets everything up, builds with warnings as errors and runs the whole test suite.
#   usage: bash scripts/test.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages "${planesplit_packages[@]}"
build_planesplit -DPLANESPLIT_WERROR=ON
cd "$planesplit_build"
ctest --output-on-failure -j "$(nproc)"
