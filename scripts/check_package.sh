#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, and splits one image with the
# installed planesplit.  usage: bash scripts/check_package.sh   (after scripts/test.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages "${planesplit_packages[@]}"
build_planesplit
(cd "$planesplit_build" && rm -f planesplit_*.deb && cpack -G DEB >&2)
deb=$(ls "$planesplit_build"/planesplit_*.deb)
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Section|Depends):'
contents=$(dpkg-deb --contents "$deb")
grep -q 'usr/share/man/man1/planesplit.1.gz$' <<<"$contents" ||
  { echo "check_package: the package lacks the manual page" >&2; exit 1; }
grep -q 'usr/share/doc/planesplit/files.md$' <<<"$contents" ||
  { echo "check_package: the package lacks docs/files.md" >&2; exit 1; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get install -y -qq --reinstall "$deb" >&2

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$planesplit_build/tests/planesplit_fixture" make "$folder/colour.tif"
(cd "$folder" && /usr/bin/planesplit)
"$planesplit_build/tests/planesplit_fixture" check "$folder/colour.tif"
echo "check_package: the installed planesplit $(/usr/bin/planesplit --version | cut -d' ' -f2) split colour.tif into whole planes"
