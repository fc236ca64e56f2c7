#!/usr/bin/env bash
# Sets everything up and runs planesplit in FOLDER (the current folder when none is named).
# Builds only the program, in release mode, into build-release/.
#   usage: bash scripts/run.sh [FOLDER] [planesplit OPTION...]
set -euo pipefail
folder=${1:-.}
[ $# -gt 0 ] && shift
[ -d "$folder" ] || { echo "run.sh: $folder: not a folder" >&2; exit 2; }
folder=$(cd "$folder" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages "${planesplit_packages[@]}"
planesplit_build="$planesplit_root/build-release"
build_planesplit -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cd "$folder"
exec "$planesplit_build/src/planesplit" "$@"
