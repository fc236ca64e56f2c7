#!/usr/bin/env bash
# The memory splitting one image takes against what planesplit reckons it needs: the least limit
# of a control group (cgroup v1's memory controller or v2's, as root) within which a run of
# PLANESPLIT on a folder holding IMAGE alone ends with status 0 and says nothing, found by
# bisection to 5 MB, and the need the run tells when refused under a limit far too small.
#   usage: bash bench/memory_peak.sh [--blind] PLANESPLIT IMAGE [OPTION...]
# Where the least limit lies near the need plus what a run on a tiny image takes, the reckoning
# decided (the run refused the image below it); well above it, the reckoning fell short, and
# runs under limits between the two were ended by the kernel's OOM killer. With --blind the run
# cannot see the group it is in (an empty file stands for its /proc/self/cgroup, in a mount
# namespace of its own, and it reads the run as in no group), and splits the image as it would
# with no limit: the least limit is then the peak itself, its copy in memory included.
set -euo pipefail
blind=()
if [ "${1:-}" = --blind ]; then
  blind=(unshare -m sh -c 'mount --bind /dev/null "/proc/$$/cgroup" && exec "$@"' _)
  shift
fi
program=$(realpath "$1") image=$(realpath "$2")
shift 2
options=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Whether the run splits the image within a group limited to $1 MB.
splits_within() {
  local status=0
  rm -rf "$work/folder" && mkdir "$work/folder" && cp "$image" "$work/folder/"
  (cd "$work/folder" && bash "$here/in_memory_group.sh" $(($1 * 1000000)) "${blind[@]}" \
    "$program" "${options[@]}" >/dev/null 2>"$work/err") || status=$?
  [ "$status" -eq 0 ] && [ ! -s "$work/err" ]
}

splits_within "${PLANESPLIT_PEAK_FROM:-50}" || true
need=$(sed -n 's/.*needs \([0-9.]* [MG]B\).*/\1/p' "$work/err")
low=${PLANESPLIT_PEAK_FROM:-50} high=4000
while [ $((high - low)) -gt 5 ]; do
  middle=$(((low + high) / 2))
  if splits_within "$middle"; then high=$middle; else low=$middle; fi
done
echo "$(basename "$image") ${options[*]}: needs ${need:-?}; split within a limit of $high MB"
