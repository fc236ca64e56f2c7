#!/usr/bin/env bash
# Remakes docs/planes.png: a synthetic colourful image and the three planes planesplit writes
# for it, side by side.  usage: bash scripts/make_readme_picture.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages "${planesplit_packages[@]}"
build_planesplit
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$planesplit_build/tests/planesplit_fixture" make "$folder/colour.tif"
(cd "$folder" && "$planesplit_build/src/planesplit" >/dev/null)
"$planesplit_build/tests/planesplit_fixture" compose "$folder/colour.tif" "$planesplit_root/docs/planes.png"
