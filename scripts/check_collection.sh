#!/usr/bin/env bash
# Runs the README's recipe for a collection of folders (GNU parallel, one planesplit per folder)
# on a small collection of synthetic images, and checks that every folder was split whole.
#   usage: bash scripts/check_collection.sh   (after scripts/test.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages "${planesplit_packages[@]}" parallel
build_planesplit
fixture="$planesplit_build/tests/planesplit_fixture"
collection=$(mktemp -d)
trap 'rm -rf "$collection"' EXIT
folders=(2024 2024/summer 2024/winter "2025 trip" "2025 trip/day 1")
for folder in "${folders[@]}"; do
  mkdir -p "$collection/$folder"
  for image in one.tif two.tif three.tif; do "$fixture" make "$collection/$folder/$image"; done
done

export PATH="$planesplit_build/src:$PATH"
# The recipe, as the README gives it.
(cd "$collection" && find . -type d | parallel --will-cite --tag 'cd {} && planesplit' >/dev/null)

for folder in "${folders[@]}"; do
  for image in one.tif two.tif three.tif; do "$fixture" check "$collection/$folder/$image"; done
done
echo "check_collection: every one of ${#folders[@]} folders was split whole"
