# Installs what planesplit needs from Debian's packages and builds it into build/.
# Sourced by run.sh and test.sh; the build's own output goes to standard error.

planesplit_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
planesplit_build="$planesplit_root/build"
planesplit_version=$(sed -n 's/^project(planesplit VERSION \([0-9.]*\).*/\1/p' "$planesplit_root/CMakeLists.txt")
planesplit_packages=(g++ make cmake libgtest-dev libgmock-dev libopencv-dev libtiff-dev libutf8proc-dev
                     dpkg-dev man-db)

install_missing_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing ${missing[*]}" >&2
  $sudo apt-get update -qq >&2
  # Recommends would pull in all of OpenCV's modules and a desktop's worth of libraries.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Adds Debian's source packages beside its binary ones, for `apt-get source`.
enable_debian_sources() {
  local list=/etc/apt/sources.list.d/planesplit-sources.sources
  grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
  $sudo apt-get update -qq >&2
}

build_planesplit() {
  cmake -S "$planesplit_root" -B "$planesplit_build" "$@" >&2
  cmake --build "$planesplit_build" -j "$(nproc)" >&2
}
