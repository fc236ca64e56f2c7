#!/usr/bin/env bash
# Checks the rule for showing names on Windows' own ground: on a console every control character
# of a name is shown as `?`, into a pipe an announcement carries the name as listed, and standard
# error shows names safely either way. Wine makes a console of the pseudo-terminal `script`
# gives it, so GetConsoleMode answers as it does in a console window.
#   usage: bash scripts/windows/console.sh PLANESPLIT_EXE   (Wine already started)
set -euo pipefail
exe=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
build_planesplit
fixture="$planesplit_build/tests/planesplit_fixture"

# On Wine's drive C:, which has a volume label; elsewhere Wine itself complains on every dir.
work=$(mktemp -d -p "$WINEPREFIX/drive_c")
trap 'rm -rf "$work"' EXIT
# DEL and the C1 control U+009B (CSI), which Windows names may hold, unlike C0 controls: an image
# for the announcement, and in a folder of its own (a console draws two streams written at once
# into each other) a file that is no image, for a message.
image=$(printf 'd\177x\302\233y.jpg')
bad=$(printf 'b\177d.jpg')
mkdir "$work/image" "$work/bad"
"$fixture" make "$work/image/$image"
echo "no image" >"$work/bad/$bad"

fail() {
  echo "console: $1" >&2
  exit 1
}

# A console draws a line with its own cursor moves: a run of blanks is a move to the right.
console_text() {
  perl -0777 -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; tr/\r//d'
}

# What FOLDER's run shows on a console, and what it writes into a pipe and to standard error.
on_console() {
  (cd "$work/$1" && { script -qec "wine '$exe'" /dev/null </dev/null || true; }) | console_text
}
into_pipe() { (cd "$work/$1" && { wine "$exe" </dev/null || true; }) | tr -d '\r'; }
to_error() { (cd "$work/$1" && { wine "$exe" </dev/null >/dev/null || true; }) 2>&1 | tr -d '\r'; }
again() { rm -f "$work/$1"/[RGB]_* "$work/$1/images.txt"; }

message='planesplit: b?d.jpg: cannot load: not a decodable image'
on_console image | grep -F 'Mam tu taki obraz: d?x?y.jpg' >/dev/null ||
  fail "a name's controls reached the console"
again image
into_pipe image | grep -xF "Mam tu taki obraz: $image" >/dev/null ||
  fail "an announcement into a pipe is not the name as listed"
on_console bad | grep -F "$message" >/dev/null || fail "a message's name reached the console unsafe"
to_error bad | grep -xF "$message" >/dev/null || fail "standard error shows a name unsafe"
echo "console: names shown safely on a console and as listed into a pipe"
