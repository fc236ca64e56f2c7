#!/usr/bin/env bash
# Checks a static planesplit on any Linux of its processor: it needs no library at all, it runs
# in an empty chroot holding nothing but itself and a folder of photographs and TIFFs of every
# compression (16-bit ones too), and the planes it writes there, with and without --keep-depth,
# are byte-identical to those of the build on Debian's OpenCV. A program for another processor
# runs under the qemu user-mode EMULATOR, which is then all the chroot holds besides.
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
mkdir "$work/source"
for name in holiday.jpg scan.tif SCAN2.TIF photo.JPG; do "$fixture" make "$work/source/$name"; done
"$fixture" tiffs "$work/source"
run=(/planesplit)
[ -n "$emulator" ] && run=(/emulator /planesplit)

# Splits a copy of the folder with the Debian build and another in an empty chroot with the
# static one, both with OPTIONS, and compares their planes byte for byte.
#   usage: compare_with_debian_build PASS [OPTION...]
compare_with_debian_build() {
  local pass="$work/$1" plane
  shift
  mkdir "$pass" "$pass/debian" "$pass/chroot"
  cp "$work/source"/* "$pass/debian/"
  cp "$work/source"/* "$pass/chroot/"
  cp "$static" "$pass/chroot/planesplit"
  [ -n "$emulator" ] && cp "$(command -v "$emulator")" "$pass/chroot/emulator"
  (cd "$pass/debian" && "$planesplit_build/src/planesplit" "$@" >/dev/null)
  chroot "$pass/chroot" "${run[@]}" "$@" >/dev/null
  for plane in "$pass/debian"/[RGB]_*; do
    cmp "$plane" "$pass/chroot/$(basename "$plane")" ||
      { echo "check_static: $(basename "$plane") ($*) differs from the Debian build's" >&2; exit 1; }
  done
  echo "$(ls "$pass/debian"/[RGB]_* | wc -l) files${*:+ with $*}"
}

default=$(compare_with_debian_build default)
deep=$(compare_with_debian_build deep --keep-depth)
echo "check_static: ${emulator:+under $emulator, }the static planesplit ran in an empty chroot and wrote the Debian build's planes byte for byte ($default; $deep)"
