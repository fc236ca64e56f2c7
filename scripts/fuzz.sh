#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# runs each for a bounded time on its seed corpus. Any crash, leak or sanitizer report fails.
#   usage: bash scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
seconds=${1:-30}
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages "${planesplit_packages[@]}" clang libclang-rt-14-dev
planesplit_build="$planesplit_root/build-fuzz"
CC=clang CXX=clang++ build_planesplit -DPLANESPLIT_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Each target's corpus grows in a temporary folder, removed however the script ends.
corpora=$(mktemp -d)
trap 'rm -rf "$corpora"' EXIT
for target in line_reader line_matcher extension_table plane_splitter; do
  corpus="$corpora/$target"
  mkdir "$corpus"
  cp "$planesplit_root/fuzz/corpus/$target/"* "$corpus/"
  echo "fuzz: $target for ${seconds}s" >&2
  "$planesplit_build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix="$planesplit_build/crash-$target-" -print_final_stats=1 "$corpus" 2>"$planesplit_build/fuzz-$target.log" ||
    { tail -60 "$planesplit_build/fuzz-$target.log" >&2; echo "fuzz: $target failed" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' "$planesplit_build/fuzz-$target.log" >&2
done
echo "fuzz: every target ran ${seconds}s without a finding"
