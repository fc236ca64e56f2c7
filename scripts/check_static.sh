#!/usr/bin/env bash
# Checks a static planesplit on any Linux of its processor: it needs no library at all, it runs
# in an empty chroot holding nothing but itself and a folder of photographs and TIFFs of every
# compression, and the planes it writes there are byte-identical to those of the build on
# Debian's OpenCV. A program for another processor runs under the qemu user-mode EMULATOR,
# which is then all the chroot holds besides.
#   usage: bash scripts/check_static.sh STATIC_BINARY [EMULATOR]   (as root; after scripts/test.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
static=$1
emulator=${2:-}
if readelf --program-headers "$static" | grep -q INTERP || readelf --dynamic "$static" | grep -q NEEDED; then
  echo "check_static: $static needs shared libraries: $(readelf --dynamic "$static" | grep NEEDED)" >&2
  exit 1
fi

build_planesplit
fixture="$planesplit_build/tests/planesplit_fixture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/chroot" "$work/debian"
for name in holiday.jpg scan.tif SCAN2.TIF photo.JPG; do "$fixture" make "$work/debian/$name"; done
"$fixture" tiffs "$work/debian"
cp "$work/debian"/* "$work/chroot/"
cp "$static" "$work/chroot/planesplit"
run=(/planesplit)
if [ -n "$emulator" ]; then
  cp "$(command -v "$emulator")" "$work/chroot/emulator"
  run=(/emulator /planesplit)
fi

(cd "$work/debian" && "$planesplit_build/src/planesplit" >/dev/null)
chroot "$work/chroot" "${run[@]}" >/dev/null
for plane in "$work/debian"/[RGB]_*; do
  cmp "$plane" "$work/chroot/$(basename "$plane")" ||
    { echo "check_static: $(basename "$plane") differs from the Debian build's" >&2; exit 1; }
done
echo "check_static: ${emulator:+under $emulator, }the static planesplit ran in an empty chroot and wrote the Debian build's planes byte for byte ($(ls "$work/debian"/[RGB]_* | wc -l) files)"
