#!/usr/bin/env bash
# Builds and checks every release artefact, leaving them in dist/:
#   planesplit-VERSION-linux-x86_64.tar.gz  a fully static planesplit for any x86-64 Linux, with
#                                           its manual page, README.md and LICENSE
#   planesplit_VERSION_amd64.deb            the same program as a Debian package of its own,
#                                           depending on nothing
#   planesplit-VERSION-windows-x86_64.zip   planesplit.exe, built and tested by test-windows.sh
#   SHA256SUMS                              for `sha256sum -c`
#   usage: bash scripts/release.sh   (as root, for the chroot check)
# The image libraries are built from Debian's source packages once per machine, for each target
# with the same sources and options (scripts/deps/), and kept in ~/.cache/planesplit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$planesplit_root/scripts/deps/prefix.sh"
install_missing_packages "${planesplit_packages[@]}" nasm zlib1g-dev
version=$(sed -n 's/^project(planesplit VERSION \([0-9.]*\).*/\1/p' "$planesplit_root/CMakeLists.txt")
dist="$planesplit_root/dist"
rm -rf "$dist"
mkdir -p "$dist"

prefix=$(deps_prefix linux-x86_64)
static_build="$planesplit_root/build-static"
cmake -S "$planesplit_root" -B "$static_build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_TESTING=OFF -DPLANESPLIT_STATIC=ON \
  -DPLANESPLIT_WERROR=ON >&2
cmake --build "$static_build" -j "$(nproc)" >&2
static="$static_build/src/planesplit"
strip "$static"
bash "$planesplit_root/scripts/check_static.sh" "$static"

# The tarball: one top folder holding the program and its papers.
name="planesplit-$version-linux-x86_64"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$static" "$static_build/planesplit.1" "$planesplit_root/README.md" "$planesplit_root/LICENSE" \
  "$stage/$name/"
tar -C "$stage" --owner=0 --group=0 -czf "$dist/$name.tar.gz" "$name"

# The Debian package of the same program: it needs no other package.
package="$stage/deb"
mkdir -p "$package/DEBIAN" "$package/usr/bin" "$package/usr/share/man/man1" \
  "$package/usr/share/doc/planesplit"
install -m 0755 "$static" "$package/usr/bin/planesplit"
gzip -9nc "$static_build/planesplit.1" >"$package/usr/share/man/man1/planesplit.1.gz"
install -m 0644 "$planesplit_root/LICENSE" "$package/usr/share/doc/planesplit/copyright"
cat >"$package/DEBIAN/control" <<CONTROL
Package: planesplit
Version: $version
Architecture: amd64
Maintainer: planesplit developers <dev@planesplit.invalid>
Section: graphics
Priority: optional
Installed-Size: $(du -sk "$package/usr" | cut -f1)
Description: split colour photographs into red, green and blue plane files
 planesplit lists the current folder into images.txt, picks every JPEG and
 TIFF out of the listing by name, and writes each image's red, green and blue
 planes beside it as single-channel images R_, G_ and B_ + name. Plane files
 are written whole or not at all. This build is linked statically.
CONTROL
dpkg-deb --root-owner-group --build "$package" "$dist/planesplit_${version}_amd64.deb" >&2
if dpkg-deb --field "$dist/planesplit_${version}_amd64.deb" Depends | grep -q .; then
  echo "release: the package depends on other packages" >&2
  exit 1
fi

bash "$planesplit_root/scripts/test-windows.sh"
cp "$planesplit_root/build-windows/planesplit-$version-windows-x86_64.zip" "$dist/"

(cd "$dist" && sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)
echo "release: $(cd "$dist" && ls | tr '\n' ' ')"
