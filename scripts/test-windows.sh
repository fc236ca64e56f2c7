#!/usr/bin/env bash
# Builds planesplit.exe for 64-bit Windows with MinGW-w64 and runs its tests under Wine, with
# the command interpreter's own dir; then checks that it announces and writes what the Linux
# build does for the same folders, in every regional format of dir's dates and times, and that
# names reach a console safely.
#   usage: bash scripts/test-windows.sh
# Leaves build-windows/src/planesplit.exe and build-windows/planesplit-VERSION-windows-x86_64.zip.
# The image libraries it links are built once from Debian's source packages and kept in
# ~/.cache/planesplit (or $PLANESPLIT_CACHE), keyed by their versions.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
windows="$planesplit_root/scripts/windows"
build="$planesplit_root/build-windows"

install_missing_packages "${planesplit_packages[@]}" g++-mingw-w64-x86-64-posix nasm wine \
  wine64 zip

source "$planesplit_root/scripts/deps/prefix.sh"
prefix=$(deps_prefix windows-x86_64)

source "$windows/wine.sh"
start_wine "$build/wine"
trap stop_wine EXIT

export PLANESPLIT_DEPS_PREFIX="$prefix"
cmake -S "$planesplit_root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$planesplit_root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DOpenCV_DIR="$prefix/lib/cmake/opencv4" -DPLANESPLIT_WERROR=ON >&2
cmake --build "$build" -j "$(nproc)" >&2

exe="$build/src/planesplit.exe"
foreign=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
  grep -v -i -E '^(kernel32|user32|advapi32|msvcrt|ws2_32|shell32|ole32|oleaut32|gdi32|comdlg32|bcrypt)\.dll$' || true)
[ -z "$foreign" ] || { echo "test-windows: planesplit.exe needs DLLs Windows lacks: $foreign" >&2; exit 1; }
# Long names need the manifest that says the program copes with them, and the image library
# opens names beyond ASCII only where the manifest makes UTF-8 the code page.
grep -q '<ws2:longPathAware>true</ws2:longPathAware>' "$exe" ||
  { echo "test-windows: planesplit.exe carries no long-path manifest" >&2; exit 1; }
grep -q '<ws3:activeCodePage>UTF-8</ws3:activeCodePage>' "$exe" ||
  { echo "test-windows: planesplit.exe does not ask for UTF-8 as its code page" >&2; exit 1; }

(cd "$build" && ctest --output-on-failure -j "$(nproc)")
bash "$windows/compare-with-linux.sh" "$exe"
bash "$windows/listings.sh" "$exe"
bash "$windows/console.sh" "$exe"

zip_file="$build/planesplit-$planesplit_version-windows-x86_64.zip"
rm -f "$zip_file"
zip -j -q "$zip_file" "$exe" "$planesplit_root/README.md" "$planesplit_root/LICENSE"
(cd "$planesplit_root" && zip -q "$zip_file" docs/files.md)
echo "test-windows: $zip_file"
