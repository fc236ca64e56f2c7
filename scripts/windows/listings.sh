#!/usr/bin/env bash
# Runs planesplit.exe under Wine where cmd's dir lists in other shapes, and checks that it
# announces, says and writes what the Linux build does for the same folder:
# - dates and times in each regional format of the table below (set in Wine's registry, and put
#   back afterwards), in a folder named like an image on drive C:, whose label is one too;
# - a drive's root (which has no "." or ".." for dir to list): holding images, holding only
#   hidden files, and holding nothing, which dir answers with "File not found".
#   usage: bash scripts/windows/listings.sh PLANESPLIT_EXE   (Wine already started)
set -euo pipefail
exe=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
build_planesplit
linux="$planesplit_build/src/planesplit"
fixture="$planesplit_build/tests/planesplit_fixture"

international='HKCU\Control Panel\International'
setting() {
  wine reg query "$international" /v "$1" | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}
set_setting() { wine reg add "$international" /v "$1" /d "$2" /f >/dev/null; }
short_date=$(setting sShortDate)
time_format=$(setting sTimeFormat)
work=$(mktemp -d -p "$WINEPREFIX/drive_c")
drive="$WINEPREFIX/dosdevices/r:"
put_back() {
  set_setting sShortDate "$short_date"
  set_setting sTimeFormat "$time_format"
  rm -f "$drive"
  rm -rf "$work"
}
trap put_back EXIT

mkdir -p "$work/source" "$work/windows/holiday.jpg"
ln -sfn "$work/windows/holiday.jpg" "$drive"
# Wine takes in a drive as its services start.
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
start_wine "$WINEPREFIX"
for name in photo.jpg "my photo.jpg" x.tiff photo.TIF; do "$fixture" make "$work/source/$name"; done

status=0
# Lines of standard input without the first WHAT in each, taken as it is.
without() {
  local what=$1 line
  while IFS= read -r line; do printf '%s\n' "${line/"$what"/}"; done
}

# Runs both builds in copies of $work/source, each named holiday.jpg, planesplit.exe given
# WINDOWS_FOLDER (R:\ is that copy), and compares what they announce, say and write.
compare() {
  local row=$1 windows_folder=$2
  local shown=$windows_folder
  [ "${shown: -1}" = '\' ] || shown+='\'
  rm -rf "$work/linux" && mkdir -p "$work/linux"
  cp -r "$work/source" "$work/linux/holiday.jpg"
  # Emptied, not made anew: Wine keeps what it learnt of the drive's folder.
  find "$work/windows/holiday.jpg" -mindepth 1 -delete
  cp -r "$work/source/." "$work/windows/holiday.jpg"
  local linux_status=0 windows_status=0
  (cd "$work/linux/holiday.jpg" && "$linux" 2>"$work/linux-err" | sort >"$work/linux-out") ||
    linux_status=$?
  (cd "$work" && wine "$exe" "$windows_folder" 2>"$work/windows-err" | tr -d '\r' |
    without "$shown" | sort >"$work/windows-out") || windows_status=$?
  [ "$linux_status" -eq "$windows_status" ] ||
    { echo "listings: $row: status $windows_status, Linux $linux_status" >&2; status=1; }
  diff "$work/linux-out" "$work/windows-out" >&2 ||
    { echo "listings: $row: the announcements differ" >&2; status=1; }
  diff <(sort "$work/linux-err") <(tr -d '\r' <"$work/windows-err" | without "$shown" | sort) >&2 ||
    { echo "listings: $row: standard error differs" >&2; status=1; }
  diff -r -x images.txt "$work/linux" "$work/windows" >&2 ||
    { echo "listings: $row: the folders differ" >&2; status=1; }
}

# Short date format | time format | what an entry line of the listing then begins with.
formats=(
  "M/d/yyyy|h:mm:ss tt|[0-9]{2}/[0-9]{2}/[0-9]{4} "
  "dd-MMM-yy|h:mm:ss tt| ?[0-9]{2}-[A-Z][a-z]{2}-[0-9]{2} "
  "d.M.yy|H:mm:ss| *[0-9]{1,2}\.[0-9]{1,2}\.[0-9]{2} "
  "ddd d/M/yyyy|HH:mm:ss|[A-Z][a-z]{2} [0-9]{1,2}/[0-9]{1,2}/[0-9]{4} "
  "ddd, dd.MM.yyyy|tt h:mm:ss|[A-Z][a-z]{2}, [0-9]{2}\.[0-9]{2}\.[0-9]{4} "
  "MMMM d, yyyy|h:mm:ss tt|[A-Z][a-z]+ [0-9]{1,2}, [0-9]{4} "
  "dddd, d. MMMM yyyy|HH 'h' mm|[A-Z][a-z]+day, [0-9]{1,2}\. [A-Z][a-z]+ [0-9]{4} "
  "yyyy-MM-dd|HH.mm.ss|[0-9]{4}-[0-9]{2}-[0-9]{2} "
  "dd/MM/yyyy 'r.'|H:mm:ss|[0-9]{2}/[0-9]{2}/[0-9]{4} r\. "
)
for row in "${formats[@]}"; do
  IFS='|' read -r date time begins <<<"$row"
  set_setting sShortDate "$date"
  set_setting sTimeFormat "$time"
  compare "'$date' '$time'" "C:\\$(basename "$work")\\windows\\holiday.jpg"
  # The format took: the listing's entry lines are in it.
  iconv -f UTF-16LE -t UTF-8 "$work/windows/holiday.jpg/images.txt" | grep -q -E "^$begins" ||
    { echo "listings: '$date' '$time': no entry line begins as the format makes it" >&2; status=1; }
done
# A drive whose root is the folder.
for row in images hidden empty; do
  rm -rf "$work/source" && mkdir -p "$work/source"
  # A label for the drive, as drive C: has; without one Wine's dir fails on reading the volume.
  echo PHOTOS >"$work/source/.windows-label"
  case $row in
    images) "$fixture" make "$work/source/photo.jpg" ;;
    hidden) "$fixture" make "$work/source/.hidden.jpg" ;;
  esac
  compare "a drive's root holding $row" 'R:\'
done
[ "$status" -eq 0 ] && echo "listings: planesplit.exe read every listing as the Linux build did"
exit "$status"
