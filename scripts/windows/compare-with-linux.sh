#!/usr/bin/env bash
# Runs planesplit.exe under Wine and the Linux build on copies of the same folders, twice each
# (the second run also splits the first run's planes; in all but the first with --keep-depth),
# and checks that both announce the same images (in each listing's own order, so compared
# sorted), say the same on standard error, end with the same status and write byte-identical
# files. The last folder holds
# the images the image library once read differently on different roads, under names in ASCII,
# Polish, Greek and Japanese and with an emoji.
#   usage: bash scripts/windows/compare-with-linux.sh PLANESPLIT_EXE   (Wine already started)
set -euo pipefail
exe=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
build_planesplit
linux="$planesplit_build/src/planesplit"
fixture="$planesplit_build/tests/planesplit_fixture"

# On Wine's drive C:, which has a volume label; elsewhere Wine itself complains on every dir.
work=$(mktemp -d -p "$WINEPREFIX/drive_c")
trap 'rm -rf "$work"' EXIT
for folder in "holiday.jpg" "my holiday.jpg"; do
  mkdir -p "$work/source/$folder"
  for name in holiday.jpg photo.TIF "zdjęcie.jpg" "φωτογραφία.tif" "写真.jpg"; do
    "$fixture" make "$work/source/$folder/$name"
  done
  "$fixture" tiffs "$work/source/$folder"
done
# Names a listing line cuts: only a cut at a blank of the name itself is told as one.
mkdir -p "$work/source/names"
for name in x.tiff "my photo.jpg" " lead.jpg" both.jpg.JPG; do
  "$fixture" make "$work/source/names/$name"
done
cp "$work/source/names/x.tiff" "$work/source/names/trail.jpg."
mkdir -p "$work/source/roads"
for prefix in "" "Zażółć-" "Ελλάδα-" "写真-" "📷-"; do
  "$fixture" roads "$work/source/roads" "$prefix"
done
cp -r "$work/source" "$work/linux"
cp -r "$work/source" "$work/windows"

status=0
for folder in "holiday.jpg" "my holiday.jpg" names roads; do
  options=()
  [ "$folder" != "holiday.jpg" ] && options=(--keep-depth)
  for run in 1 2; do
    linux_status=0 windows_status=0
    (cd "$work/linux/$folder" && "$linux" "${options[@]}" 2>"$work/linux-err" | sort >"$work/linux-out") ||
      linux_status=$?
    sort -o "$work/linux-err" "$work/linux-err"
    (cd "$work/windows/$folder" && wine "$exe" "${options[@]}" 2>"$work/windows-err" | tr -d '\r' | sort >"$work/windows-out") ||
      windows_status=$?
    [ "$windows_status" -eq "$linux_status" ] ||
      { echo "compare: planesplit.exe returned $windows_status in '$folder', run $run; Linux $linux_status" >&2; status=1; }
    # Only the folder of names that cannot all be loaded fails.
    [ "$linux_status" -eq 0 ] || [ "$folder" = names ] ||
      { echo "compare: the Linux build failed in '$folder', run $run" >&2; status=1; }
    tr -d '\r' <"$work/windows-err" | sort -o "$work/windows-err"
    diff "$work/linux-err" "$work/windows-err" >&2 ||
      { echo "compare: standard error differs in '$folder', run $run" >&2; status=1; }
    diff "$work/linux-out" "$work/windows-out" >&2 ||
      { echo "compare: the announcements differ in '$folder', run $run" >&2; status=1; }
  done
done
# images.txt is each system's own listing; every other file must be the same, byte for byte.
diff -r -x images.txt "$work/linux" "$work/windows" >&2 ||
  { echo "compare: the folders differ" >&2; status=1; }
[ "$status" -eq 0 ] && echo "compare: planesplit.exe announced and wrote what the Linux build did"
exit "$status"
