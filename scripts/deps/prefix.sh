# Builds the image libraries for one target once per machine and tells where they are.
# Sourced after setup.sh:  deps_prefix TARGET   prints the folder, building it if need be.
# The folder lies in ~/.cache/planesplit (or $PLANESPLIT_CACHE), keyed by the newest source
# versions Debian lists, the builder, the toolchain files and the compiler, so that a change to
# any rebuilds it. Where the newest source of a library could not be fetched and an earlier one
# went in (the folder's .versions says which), every later call asks again for the newest, and
# rebuilds once it can be fetched. One builder at a time per folder: a second waits for the
# first and takes its result.

readonly deps_packages=(zlib libjpeg-turbo libpng1.6 xz-utils libzstd libwebp lerc libdeflate
                        jbigkit tiff utf8proc opencv)

# "PACKAGE VERSION" for each library, the newest version of its source that Debian lists.
deps_newest_versions() {
  local package
  for package in "${deps_packages[@]}"; do
    echo "$package $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -V | tail -1)"
  done
}

# Whether the newest source of some library that `prefix` was built without can be fetched now.
# Fetched beside the prefix, so that a probe cut short leaves nothing elsewhere; the next probe
# clears it.
deps_newer_source_fetchable() {
  local prefix=$1 newest=$2 package version probe="$1.probe" fetched=1
  rm -rf "$probe"
  mkdir -p "$probe"
  while read -r package version; do
    grep -qxF "$package $version" "$prefix/.versions" 2>/dev/null && continue
    if (cd "$probe" && apt-get source --download-only -qq "$package=$version" >/dev/null 2>&1); then
      fetched=0
      break
    fi
  done <<<"$newest"
  rm -rf "$probe"
  return "$fetched"
}

deps_prefix() {
  local target=$1 newest compiler key prefix lock
  local deps="$planesplit_root/scripts/deps"
  enable_debian_sources
  newest=$(deps_newest_versions)
  case "$target" in
    windows-x86_64) compiler=$(x86_64-w64-mingw32-g++-posix --version | head -1) ;;
    linux-aarch64) compiler=$(aarch64-linux-gnu-g++ --version | head -1) ;;
    *) compiler=$(g++ --version | head -1) ;;
  esac
  key=$( { echo "$target"; echo "$newest"; echo "$compiler"
           cat "$deps/build.sh" "$planesplit_root"/cmake/*.cmake; } |
         sha256sum | cut -c1-16)
  prefix="${PLANESPLIT_CACHE:-$HOME/.cache/planesplit}/deps-$target-$key"
  mkdir -p "$(dirname "$prefix")"
  exec {lock}>"$prefix.lock"
  flock "$lock"
  if [ ! -f "$prefix/.complete" ] ||
     { ! cmp -s <(echo "$newest") "$prefix/.versions" && deps_newer_source_fetchable "$prefix" "$newest"; }; then
    echo "Building the image libraries for $target into $prefix" >&2
    rm -f "$prefix/.complete"
    bash "$deps/build.sh" "$target" "$prefix" || { exec {lock}>&-; return 1; }
    touch "$prefix/.complete"
  fi
  exec {lock}>&-
  echo "Image libraries for $target: $(paste -sd, "$prefix/.versions" | sed 's/,/, /g')" >&2
  echo "$prefix"
}
