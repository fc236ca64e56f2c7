#!/usr/bin/env bash
# Times planesplit against the floor and the general image tools on folders of photographs.
#   usage: bash bench/run.sh [ROUNDS [tiles|tif16|memory|before COMMIT]]   (default 5 rounds after
#          one warm-up round; "tiles" times the folder of small tiles alone, "tif16" the 16-bit
#          TIFFs, "memory" the TIFFs in a control group with a memory limit (as root),
#          "before COMMIT" the release build of an earlier commit beside this one's on the
#          photographs, the same as TIFFs and the tiles)
# Prints one table per corpus: median wall time, CPU time and peak memory of each whole run,
# and each contender's wall-time ratio to the table's first contender. Peak memory is the peak
# resident memory plus the most shared memory (the system's Shmem) the run added, so that a
# copy kept in a memory file counts too. For the JPEG corpus it also prints the two-core limit:
# the floor's CPU time spread over every core, or the largest photograph's own time, whichever
# is longer.
set -euo pipefail
rounds=${1:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/setup.sh"
out="$here/out"
mkdir -p "$out"

source "$here/../scripts/deps/prefix.sh"
install_missing_packages "${planesplit_packages[@]}" imagemagick libvips-tools python3-pil \
  libturbojpeg0-dev time nasm
# The release build, static on the lean image libraries, is the headline; the build on Debian's
# OpenCV stands beside it.
planesplit_build="$out/build-static"
prefix=$(deps_prefix linux-x86_64)
build_planesplit -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPLANESPLIT_STATIC=ON \
  -DOpenCV_DIR="$prefix/lib/cmake/opencv4" -DCMAKE_PREFIX_PATH="$prefix"
release="$planesplit_build/src/planesplit"
planesplit_build="$out/build"
build_planesplit -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
planesplit="$planesplit_build/src/planesplit"
g++ -O2 -std=c++17 "$here/floor.cpp" -lturbojpeg -o "$out/floor"

# Photographs from Debian's desktop background packages, 2 to 20 megapixels. Plasma's
# illustrated wallpapers (rendered, not photographed) are left out.
prepare_corpus() {
  [ -f "$out/corpus-jpg/.ready" ] && return 0
  rm -rf "$out/debs" "$out/extract" "$out/corpus-jpg" "$out/corpus-tif"
  mkdir -p "$out/debs" "$out/extract" "$out/corpus-jpg" "$out/corpus-tif"
  (cd "$out/debs" && apt-get download mate-backgrounds plasma-workspace-wallpapers ukui-wallpapers >&2)
  for deb in "$out"/debs/*.deb; do dpkg-deb -x "$deb" "$out/extract"; done
  find "$out/extract" -type f -iname '*.jpg' -size +100k |
    grep -v -E '/(Flow|Honeywave|Shell|SafeLanding|Volna|PastelHills)/' | sort |
    while read -r file; do
      read -r width height < <(identify -format '%w %h\n' "$file")
      pixels=$((width * height))
      ((pixels >= 2000000 && pixels <= 20000000)) || continue
      name=$(echo "${file#"$out/extract/usr/share/"}" | sed 's|/contents/images/|_|; s|[^A-Za-z0-9._-]|_|g')
      cp "$file" "$out/corpus-jpg/$name"
      vips copy "$file" "$out/corpus-tif/${name%.jpg}.tif"
    done
  touch "$out/corpus-jpg/.ready"
}

# Prints the most by which the system's shared memory (kB) grew while process PID lived.
shared_memory_growth() {
  local pid=$1 base peak=0 now key value rest tick
  base=$(awk '/^Shmem:/ {print $2}' /proc/meminfo)
  exec {tick}<> <(:)
  while kill -0 "$pid" 2>/dev/null; do
    while read -r key value rest; do
      [ "$key" = Shmem: ] && { now=$value; break; }
    done </proc/meminfo
    ((now - base > peak)) && peak=$((now - base))
    # A pause without a process of its own: a read that never gets anything.
    read -r -t 0.05 -u "$tick" || true
  done
  exec {tick}<&-
  echo "$peak"
}

# A folder of many entries keeps each run's copy until its rounds are done, for a run made just
# after thousands of deletions pays for them. On ext4 without a journal (this project's
# machine), a file made within a minute or so of deletions near it costs a scan past the freed
# inodes, and perf shows a run that flushes its files paying it on every file (a tenth of the
# run's cycles on the tiles) where Pillow's, flushing nothing, does not. That takes
# (rounds + 1) x contenders copies of the folder and its planes on the disk, about 1.9 GB for
# the tiles in five rounds. Any other folder's copy is removed just before the next run.
kept_copies_from=500

# Removes the copies kept, and notes when, so that no later run follows it too closely.
remove_kept_copies() {
  compgen -G "$out/work-*" >/dev/null || return 0
  rm -rf "$out"/work-*
  date +%s >"$out/copies-removed-at"
}
trap remove_kept_copies EXIT

# Waits, with the disk flushed, until 65 s have passed since kept copies were last removed: ext4
# then no longer counts their inodes as recently freed (perf: 0.1 % of a run's samples in that
# scan, against 10 % straight after).
wait_out_removed_copies() {
  [ -f "$out/copies-removed-at" ] || return 0
  sync
  local left
  left=$(($(cat "$out/copies-removed-at") + 65 - $(date +%s)))
  if ((left > 0)); then sleep "$left"; fi
}

# Sets `work` to a fresh folder for the next run's copy of `corpus`.
next_copy() {
  local corpus=$1 entries
  entries=$(find "$corpus" -mindepth 1 -maxdepth 1 | wc -l)
  if ((entries >= kept_copies_from)); then
    wait_out_removed_copies
    work=$(mktemp -d "$out/work-XXXXXX")
  else
    work="$out/work"
    rm -rf "$work"
    mkdir "$work"
  fi
}

# Runs one contender once in a fresh copy of the corpus; appends "wall cpu peak_kib" to its log.
run_once() {
  local label=$1 corpus=$2 command=$3 work pid shared
  next_copy "$corpus"
  cp -r "$corpus/." "$work"
  # Flushed first, so that no contender pays for writing back the harness's own copy.
  sync
  (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o "$out/timing" bash -c "$command" >/dev/null 2>"$out/stderr") &
  pid=$!
  shared=$(shared_memory_growth "$pid")
  # Status 1 says an image was refused, which a folder made to hold one expects.
  local status=0
  wait "$pid" || status=$?
  if ((status != 0)) && ! ((status == 1 && ${refusals_expected:-0})); then
    echo "bench: $label failed:" >&2
    cat "$out/stderr" >&2
    exit 1
  fi
  # The last line: time puts a line of its own before it when the command's status is not 0.
  tail -n 1 "$out/timing" |
    awk -v shared="$shared" '{printf "%s %.2f %s\n", $1, $2 + $3, $4 + shared}' >>"$out/log-$label"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

report() {
  local base=$1; shift
  local base_wall
  base_wall=$(cut -d' ' -f1 "$out/log-$base" | median)
  printf '| %-24s | %9s | %9s | %12s | %8s |\n' contender "wall (s)" "CPU (s)" "peak (MiB)" "ratio"
  printf '|%s|%s|%s|%s|%s|\n' -------------------------- ----------- ----------- -------------- ----------
  local label wall cpu peak
  for label in "$@"; do
    wall=$(cut -d' ' -f1 "$out/log-$label" | median)
    cpu=$(cut -d' ' -f2 "$out/log-$label" | median)
    peak=$(cut -d' ' -f3 "$out/log-$label" | median)
    # A base too quick to time (0.00 s) gives no ratio.
    printf '| %-24s | %9.2f | %9.2f | %12.1f | %7.2fx |\n' "$label" "$wall" "$cpu" \
      "$(echo "$peak / 1024" | bc -l)" "$(echo "if ($base_wall == 0) 0 else $wall / $base_wall" | bc -l)"
  done
}

# usage: bench_corpus jpg|tif|tif16|FOLDER CONTENDER...  (a FOLDER of bench/out holds JPEGs)
bench_corpus() {
  local extension=${1%16} corpus="$out/corpus-$1" quality=""; shift
  if [ ! -d "$corpus" ]; then corpus="$out/$extension"; extension=jpg; fi
  [ "$extension" = jpg ] && quality="[Q=95]"
  declare -A commands=(
    [release-jobs1]="'$release' --jobs 1"
    [release-jobs0]="'$release' --jobs 0"
    [planesplit-jobs1]="'$planesplit' --jobs 1"
    [planesplit-jobs0]="'$planesplit' --jobs 0"
    # Where /proc is missing, each image's copy goes to a hidden file in the folder.
    [before-jobs1]="'${before:-}' --jobs 1"
    [before-jobs0]="'${before:-}' --jobs 0"
    [release-jobs0-in-group]="bash '$here/in_memory_group.sh' ${memory_limit:-0} '$release' --jobs 0"
    [release-jobs1-no-proc]="unshare -m sh -c \"mount -t tmpfs none /proc && exec '$release' --jobs 1\""
    [release-jobs1-keep-depth]="'$release' --jobs 1 --keep-depth"
    [release-jobs0-keep-depth]="'$release' --jobs 0 --keep-depth"
    [imagemagick]="for f in *.$extension; do convert \"\$f\" -quality 95 -separate \"P%d_\$f\"; done"
    [vips]="for f in *.$extension; do vips extract_band \"\$f\" \"R_\$f$quality\" 0; vips extract_band \"\$f\" \"G_\$f$quality\" 1; vips extract_band \"\$f\" \"B_\$f$quality\" 2; done"
    [pillow]="/usr/bin/python3 '$here/pillow_split.py' $extension"
    [floor]="'$out/floor' *.jpg"
  )
  local label round images largest
  for label in "$@"; do rm -f "$out/log-$label"; done
  for ((round = 0; round <= rounds; round++)); do
    for label in "$@"; do run_once "$label" "$corpus" "${commands[$label]}"; done
    # The warm-up round fills the page cache and is not counted.
    if ((round == 0)); then for label in "$@"; do rm -f "$out/log-$label"; done; fi
  done
  remove_kept_copies
  images=$(find "$corpus" -maxdepth 1 -name "*.$extension" | wc -l)
  largest=$(identify -format '%w %h\n' "$corpus"/*."$extension" 2>/dev/null | awk '{print $1 * $2}' | sort -n | tail -1)
  echo
  echo "$(basename "$corpus"): $images ${extension^^} photographs, largest $largest pixels ($((largest * 3 / 1048576)) MiB decoded)"
  report "$1" "$@"
}

# The ten smallest photographs as 16-bit TIFFs (each sample shifted up by 8 bits), for
# --keep-depth: twice the bytes a pixel, in the file and decoded.
prepare_16_bit_tiffs() {
  local folder="$out/corpus-tif16" photo
  [ -f "$folder/.ready" ] && return 0
  rm -rf "$folder"
  mkdir -p "$folder"
  identify -format '%w %h %i\n' "$out"/corpus-tif/*.tif | awk '{print $1 * $2, $3}' | sort -n |
    head -10 | cut -d' ' -f2 | while read -r photo; do
    vips cast "$photo" "$folder/$(basename "$photo")" ushort --shift
  done
  touch "$folder/.ready"
}

# A folder of `entries` entries, every twentieth a small JPEG and the rest empty files: what
# grows with it is only the listing.
prepare_large_folder() {
  local entries=$1 folder="$out/entries-$1" i
  [ -f "$folder/.ready" ] && return 0
  rm -rf "$folder"
  mkdir -p "$folder"
  convert -size 32x32 gradient:red-blue "$out/small.jpg"
  for ((i = 100000; i < 100000 + entries; i++)); do
    if ((i % 20 == 0)); then cp "$out/small.jpg" "$folder/photo$i.jpg"; else : >"$folder/note$i.txt"; fi
  done
  touch "$folder/.ready"
}

# Three photographs of about 2 megapixels: a folder where starting the program weighs.
prepare_three_photos() {
  local folder="$out/three-photos"
  [ -f "$folder/.ready" ] && return 0
  rm -rf "$folder"
  mkdir -p "$folder"
  identify -format '%w %h %i\n' "$out"/corpus-jpg/*.jpg | awk '{print $1 * $2, $3}' | sort -n |
    head -3 | cut -d' ' -f2 | while read -r photo; do cp "$photo" "$folder/"; done
  touch "$folder/.ready"
}

# One photograph of 40 to 60 megapixels, the corpus's largest scaled up by 1.6 in each direction.
prepare_large_photo() {
  local folder="$out/large-photo"
  [ -f "$folder/.ready" ] && return 0
  rm -rf "$folder" "$out/largest-photo"
  mkdir -p "$folder" "$out/largest-photo"
  local largest
  largest=$(identify -format '%w %h %i\n' "$out"/corpus-jpg/*.jpg | awk '{print $1 * $2, $3}' | sort -n | tail -1 | cut -d' ' -f2)
  cp "$largest" "$out/largest-photo/"
  vips resize "$largest" "$folder/large.jpg[Q=92]" 1.6
  touch "$folder/.ready"
}

# The three photographs beside a file of 5 GiB named like a TIFF that is none (sparse, so that
# it takes no room): what it costs must be what refusing it needs, not its size.
prepare_large_non_image() {
  local folder="$out/large-non-image"
  [ -f "$folder/.ready" ] && return 0
  rm -rf "$folder"
  cp -r "$out/three-photos" "$folder"
  truncate -s 5G "$folder/video.tif"
  touch "$folder/.ready"
}

# 1,200 tiles of 256 x 256 pixels, JPEG quality 90, cut from the photographs: 40 whole tiles
# from each, as a tiled scan or a dataset of small images comes: without the photograph's
# metadata, which for some runs to megabytes that every tile would repeat. What a large image
# amortises (starting, listing, the copy, three temporaries, three flushes, three renames) is
# paid here per tile. The marker names the way the tiles were cut, so older cuts are redone.
prepare_tiles() {
  local folder="$out/tiles" photo width height name tiles
  [ -f "$folder/.ready-stripped" ] && return 0
  rm -rf "$folder" "$out/tiles-cut"
  mkdir -p "$folder"
  for photo in "$out"/corpus-jpg/*.jpg; do
    read -r width height < <(identify -quiet -format '%w %h\n' "$photo")
    name=$(basename "$photo" .jpg)
    mkdir -p "$out/tiles-cut"
    convert -quiet "$photo" -crop "$((width / 256 * 256))x$((height / 256 * 256))+0+0" +repage \
      -crop 256x256 +repage -strip -quality 90 "$out/tiles-cut/${name}_%04d.jpg"
    tiles=("$out"/tiles-cut/*.jpg)
    mv -t "$folder" "${tiles[@]:0:40}"
    rm -rf "$out/tiles-cut"
  done
  touch "$folder/.ready-stripped"
}

# Medians of one contender's log: "wall cpu".
medians() {
  echo "$(cut -d' ' -f1 "$out/log-$1" | median) $(cut -d' ' -f2 "$out/log-$1" | median)"
}

bench_tiles() {
  bench_corpus tiles release-jobs1 release-jobs0 planesplit-jobs1 planesplit-jobs0 floor pillow \
    release-jobs1-no-proc
}
bench_16_bit_tiffs() {
  bench_corpus tif16 release-jobs1 release-jobs1-keep-depth release-jobs0 \
    release-jobs0-keep-depth vips
}

# --jobs 0 on the TIFFs, alone and in a control group whose memory limit is 60 % of what the run
# took alone: the images then wait for one another, and the run's peak stays below the limit.
bench_memory() {
  bench_corpus tif release-jobs0
  local peak
  peak=$(cut -d' ' -f3 "$out/log-release-jobs0" | median)
  memory_limit=$(echo "$peak * 1024 * 0.6 / 1" | bc)
  echo
  echo "In a control group limited to $((memory_limit / 1048576)) MiB, 60 % of the peak alone:"
  bench_corpus tif release-jobs0 release-jobs0-in-group
}

# Builds the release program of `commit` from its own sources into out/build-before; prints its
# path.
build_before() {
  local commit=$1 source="$out/source-before"
  rm -rf "$source"
  mkdir -p "$source"
  git -C "$here/.." archive "$commit" | tar -x -C "$source"
  cmake -S "$source" -B "$out/build-before" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DPLANESPLIT_STATIC=ON -DOpenCV_DIR="$prefix/lib/cmake/opencv4" -DCMAKE_PREFIX_PATH="$prefix" >&2
  cmake --build "$out/build-before" -j "$(nproc)" >&2
  echo "$out/build-before/src/planesplit"
}

remove_kept_copies  # Those of a run that was stopped outright.
prepare_corpus
prepare_tiles
prepare_16_bit_tiffs
case "${2:-}" in
  tiles) bench_tiles; exit 0 ;;
  tif16) bench_16_bit_tiffs; exit 0 ;;
  memory) bench_memory; exit 0 ;;
  before)
    before=$(build_before "${3:?usage: bash bench/run.sh ROUNDS before COMMIT}")
    bench_corpus jpg before-jobs1 release-jobs1 before-jobs0 release-jobs0
    bench_corpus tif before-jobs1 release-jobs1 before-jobs0 release-jobs0
    bench_corpus tiles before-jobs1 release-jobs1 release-jobs1-no-proc
    exit 0
    ;;
esac
prepare_large_folder 1000
prepare_large_folder 10000
prepare_large_photo
prepare_three_photos
prepare_large_non_image
mkdir -p "$out/empty"
rm -f "$out/log-empty-folder" "$out/log-empty-folder-release"
for ((round = 0; round < rounds; round++)); do
  run_once empty-folder-release "$out/empty" "'$release'"
  run_once empty-folder "$out/empty" "'$planesplit'"
done
echo "Machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, $(lscpu | sed -n 's/^Model name: *//p')"
echo
echo "Empty folder (the fixed cost of starting the program), release build first:"
report empty-folder-release empty-folder-release empty-folder
bench_corpus three-photos release-jobs1 planesplit-jobs1
refusals_expected=1 bench_corpus large-non-image release-jobs1 release-jobs0 planesplit-jobs1 \
  planesplit-jobs0
for entries in 1000 10000; do
  rm -f "$out/log-entries-$entries"
  for ((round = 0; round < rounds; round++)); do
    run_once "entries-$entries" "$out/entries-$entries" "'$release'"
  done
  remove_kept_copies
done
echo
echo "Folders of 1,000 and 10,000 entries, one in twenty a small JPEG (memory must not grow with the folder):"
report entries-1000 entries-1000 entries-10000
bench_corpus jpg floor release-jobs1 release-jobs0 planesplit-jobs1 planesplit-jobs0 imagemagick \
  vips pillow
read -r floor_wall floor_cpu < <(medians floor)
cp "$out/log-floor" "$out/log-floor-corpus"
bench_corpus largest-photo floor
read -r largest_wall _ < <(medians floor)
cp "$out/log-floor-corpus" "$out/log-floor"
read -r jobs0_wall _ < <(medians release-jobs0)
limit=$(echo "l = $floor_cpu / $(nproc); if ($largest_wall > l) l = $largest_wall; l" | bc -l)
printf '\nTwo-core limit: max(floor CPU %.2f s / %d cores, largest photograph alone %.2f s) = %.2f s;\n' \
  "$floor_cpu" "$(nproc)" "$largest_wall" "$limit"
printf 'the release build with --jobs 0 takes %.2f s = %.2fx the limit and %.2fx the floor.\n' \
  "$jobs0_wall" "$(echo "$jobs0_wall / $limit" | bc -l)" "$(echo "$jobs0_wall / $floor_wall" | bc -l)"
bench_corpus large-photo release-jobs1 release-jobs0 planesplit-jobs1 planesplit-jobs0
bench_corpus tif release-jobs1 release-jobs0 planesplit-jobs1 planesplit-jobs0 imagemagick vips \
  pillow release-jobs1-no-proc
bench_16_bit_tiffs
bench_tiles
