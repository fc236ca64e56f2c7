#!/usr/bin/env bash
# Sets everything up and runs planesplit in FOLDER (the current folder when none is named).
#   usage: bash scripts/run.sh [FOLDER]
set -euo pipefail
folder=${1:-.}
[ -d "$folder" ] || { echo "run.sh: $folder: not a folder" >&2; exit 2; }
folder=$(cd "$folder" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages "${planesplit_packages[@]}"
build_planesplit -DCMAKE_BUILD_TYPE=Release
cd "$folder"
exec "$planesplit_build/src/planesplit"
