# Builds the image libraries for one target once per machine and tells where they are.
# Sourced after setup.sh:  deps_prefix TARGET   prints the folder, building it if need be.
# The folder lies in ~/.cache/planesplit (or $PLANESPLIT_CACHE), keyed by the source versions,
# the builder, the toolchain files and the compiler, so that a change to any rebuilds it.

deps_prefix() {
  local target=$1 versions compiler key prefix
  local deps="$planesplit_root/scripts/deps"
  enable_debian_sources
  versions=$(for package in zlib libjpeg-turbo libpng1.6 xz-utils libzstd libwebp lerc libdeflate \
                              jbigkit tiff opencv; do
    apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -V | tail -1
  done)
  case "$target" in
    windows-x86_64) compiler=$(x86_64-w64-mingw32-g++-posix --version | head -1) ;;
    linux-aarch64) compiler=$(aarch64-linux-gnu-g++ --version | head -1) ;;
    *) compiler=$(g++ --version | head -1) ;;
  esac
  key=$( { echo "$target"; echo "$versions"; echo "$compiler"
           cat "$deps/build.sh" "$planesplit_root"/cmake/*.cmake; } |
         sha256sum | cut -c1-16)
  prefix="${PLANESPLIT_CACHE:-$HOME/.cache/planesplit}/deps-$target-$key"
  if [ ! -f "$prefix/.complete" ]; then
    echo "Building the image libraries for $target into $prefix" >&2
    bash "$deps/build.sh" "$target" "$prefix" || return 1
    touch "$prefix/.complete"
  fi
  echo "$prefix"
}
