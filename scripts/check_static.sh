#!/usr/bin/env bash
# Checks the static planesplit on any x86-64 Linux: it needs no library at all ("not a dynamic
# executable"), it runs in an empty chroot holding nothing but itself and a few photographs,
# and the planes it writes there are byte-identical to those of the build on Debian's OpenCV.
#   usage: bash scripts/check_static.sh STATIC_BINARY     (as root; after scripts/test.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
static=$1
libraries=$(ldd "$static" 2>&1 || true)
grep -q 'not a dynamic executable' <<<"$libraries" ||
  { echo "check_static: $static needs shared libraries: $libraries" >&2; exit 1; }

build_planesplit
fixture="$planesplit_build/tests/planesplit_fixture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/chroot" "$work/debian"
for name in holiday.jpg scan.tif SCAN2.TIF photo.JPG; do "$fixture" make "$work/debian/$name"; done
cp "$work/debian"/* "$work/chroot/"
cp "$static" "$work/chroot/planesplit"

(cd "$work/debian" && "$planesplit_build/src/planesplit" >/dev/null)
chroot "$work/chroot" /planesplit >/dev/null
for plane in "$work/debian"/[RGB]_*; do
  cmp "$plane" "$work/chroot/$(basename "$plane")" ||
    { echo "check_static: $(basename "$plane") differs from the Debian build's" >&2; exit 1; }
done
echo "check_static: the static planesplit ran in an empty chroot and wrote the Debian build's planes byte for byte ($(ls "$work/debian"/[RGB]_* | wc -l) files)"
