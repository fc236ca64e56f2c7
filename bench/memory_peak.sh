#!/usr/bin/env bash
# The memory splitting one image takes against what planesplit reckons it needs: the least limit
# of a control group (cgroup v1's memory controller or v2's, as root) within which a run of
# PLANESPLIT on a folder holding IMAGE alone ends with status 0 and says nothing, found by
# bisection to 5 MB, and the need the run tells when refused under a limit far too small.
#   usage: bash bench/memory_peak.sh [--blind] PLANESPLIT IMAGE [OPTION...]
# Where the least limit lies near the need plus what a run on a tiny image takes, the reckoning
# decided (the run refused the image below it); well above it, the reckoning fell short, and
# runs under limits between the two were ended by the kernel's OOM killer. With --blind the run
# cannot see the group it is in (its /proc is hidden, so it reads only the groups' root folders,
# and its image's copy goes to a hidden file in the folder): the least limit is then the peak
# itself.
set -euo pipefail
blind=()
if [ "${1:-}" = --blind ]; then
  blind=(unshare -m sh -c 'mount -t tmpfs none /proc && exec "$@"' _)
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
