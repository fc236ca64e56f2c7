#!/usr/bin/env bash
# Builds and checks every release artefact, leaving them in dist/:
#   planesplit-VERSION-linux-x86_64.tar.gz   a fully static planesplit for any x86-64 Linux,
#                                            with its manual page, README.md and LICENSE
#   planesplit_VERSION_amd64.deb             the same program as a Debian package of its own,
#                                            depending on nothing
#   planesplit-VERSION-linux-aarch64.tar.gz  the same two for 64-bit ARM Linux, cross-built and
#   planesplit_VERSION_arm64.deb             checked under qemu's user-mode emulation
#   planesplit-VERSION-windows-x86_64.zip    planesplit.exe, built and tested by test-windows.sh
#   SHA256SUMS                               for `sha256sum -c`
#   usage: bash scripts/release.sh   (as root, for the chroot checks)
# The image libraries are built from Debian's source packages once per machine, for each target
# with the same sources and options (scripts/deps/), and kept in ~/.cache/planesplit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$planesplit_root/scripts/deps/prefix.sh"
install_missing_packages "${planesplit_packages[@]}" nasm g++-aarch64-linux-gnu qemu-user-static
dist="$planesplit_root/dist"
rm -rf "$dist"
mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Builds the static planesplit for a Linux TARGET into build-static-TARGET with its tests, and
# runs them: the whole suite on this machine's processor, under qemu for aarch64 the suites that
# hold on every system. OpenCV and libtiff are named by their folder: a build tree keeps the ones
# it found first, even after a new key.
build_static() {
  local target=$1 prefix build options=()
  prefix=$(deps_prefix "$target")
  build="$planesplit_root/build-static-$target"
  [ "$target" = linux-aarch64 ] &&
    options=(-DCMAKE_TOOLCHAIN_FILE="$planesplit_root/cmake/aarch64-linux-gnu.cmake")
  PLANESPLIT_DEPS_PREFIX="$prefix" cmake -S "$planesplit_root" -B "$build" "${options[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DPLANESPLIT_STATIC=ON \
    -DOpenCV_DIR="$prefix/lib/cmake/opencv4" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_TESTING=ON -DPLANESPLIT_WERROR=ON >&2
  cmake --build "$build" -j "$(nproc)" >&2
  (cd "$build" && ctest --output-on-failure -j "$(nproc)" >&2)
}

# Leaves the tarball and the Debian package of the static program built for TARGET in dist/.
package_static() {
  local target=$1 architecture=$2 strip=$3
  local build="$planesplit_root/build-static-$target" name="planesplit-$planesplit_version-$target"
  local program="$stage/$target/planesplit"
  mkdir -p "$stage/$target/$name"
  cp "$build/src/planesplit" "$program"
  "$strip" "$program"

  # The tarball: one top folder holding the program and its papers, docs/files.md where README's
  # link to it finds it.
  cp "$program" "$build/planesplit.1" "$planesplit_root/README.md" "$planesplit_root/LICENSE" \
    "$stage/$target/$name/"
  mkdir -p "$stage/$target/$name/docs"
  cp "$planesplit_root/docs/files.md" "$stage/$target/$name/docs/"
  tar -C "$stage/$target" --owner=0 --group=0 -czf "$dist/$name.tar.gz" "$name"

  # The Debian package of the same program: it needs no other package.
  local package="$stage/$target/deb" deb="$dist/planesplit_${planesplit_version}_$architecture.deb"
  mkdir -p "$package/DEBIAN" "$package/usr/bin" "$package/usr/share/man/man1" \
    "$package/usr/share/doc/planesplit"
  install -m 0755 "$program" "$package/usr/bin/planesplit"
  gzip -9nc "$build/planesplit.1" >"$package/usr/share/man/man1/planesplit.1.gz"
  install -m 0644 "$planesplit_root/LICENSE" "$package/usr/share/doc/planesplit/copyright"
  install -m 0644 "$planesplit_root/docs/files.md" "$package/usr/share/doc/planesplit/files.md"
  cat >"$package/DEBIAN/control" <<CONTROL
Package: planesplit
Version: $planesplit_version
Architecture: $architecture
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
  dpkg-deb --root-owner-group --build "$package" "$deb" >&2
  if dpkg-deb --field "$deb" Depends | grep -q .; then
    echo "release: $(basename "$deb") depends on other packages" >&2
    exit 1
  fi
}

build_static linux-x86_64
package_static linux-x86_64 amd64 strip
bash "$planesplit_root/scripts/check_static.sh" "$stage/linux-x86_64/planesplit"

build_static linux-aarch64
package_static linux-aarch64 arm64 aarch64-linux-gnu-strip
bash "$planesplit_root/scripts/check_static.sh" "$stage/linux-aarch64/planesplit" qemu-aarch64-static

bash "$planesplit_root/scripts/test-windows.sh"
cp "$planesplit_root/build-windows/planesplit-$planesplit_version-windows-x86_64.zip" "$dist/"

(cd "$dist" && sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)
echo "release: $(cd "$dist" && ls | tr '\n' ' ')"
