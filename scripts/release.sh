#!/usr/bin/env bash
# Builds the release. First the 64 KB program: the live program built for
# size (preset tiny, in build-tiny/) and packed into one self-unpacking
# file, build-tiny/seedsprout-64k, at most 65,536 bytes; the table of what
# its bytes are made of. Then the release pack, build-release/
# seedsprout-VERSION.zip: the 64 KB program (installed from build-tiny with
# `cmake --install --strip`), the DOS and Windows programs where this
# checkout has their build scripts (scripts/dos.sh, scripts/windows.sh) and
# they build, the .nfo, the file_id.diz, a screenshot of the title at 4:3
# and the README. The pack is the same bytes on every build of the same
# sources (tools/release/make_pack.py).
#
#   scripts/release.sh [--build DIR] [--out DIR]
#     --build DIR   the size-tuned build in DIR (default build-tiny)
#     --out DIR     the pack in DIR (default build-release)
#
# JOBS sets the number of parallel compile jobs; SOURCE_DATE_EPOCH, when
# set, is the time of every file in the pack (otherwise the last commit's).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-tiny
out=build-release
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=${2:?--build needs a directory} ;;
    --out) out=${2:?--out needs a directory} ;;
    *)
      echo "usage: scripts/release.sh [--build DIR] [--out DIR]" >&2
      exit 2
      ;;
  esac
  shift 2
done
scripts/install-deps.sh
scripts/install-deps.sh --tiny
cmake --preset tiny -B "$build"
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target seedsprout-packed seedsprout-capture

program=$build/seedsprout
packed=$build/seedsprout-64k
limit=65536
atlas=$(stat -c %s $build/assets/atlas.bin)
song=$(stat -c %s $build/assets/song.bin)

# The parts of the program: its code, the atlas and the song (both in its
# constants), and everything else (other constants and tables, data, the
# tables of the dynamic linker, unwinding tables, ELF headers). Packed,
# each part is compressed on its own as the packer does (code with the x86
# filter); the rest is what the program's streams leave for them.
section_sizes() { size -A "$program" | awk -v want="$1" '$1 ~ want { n += $2 } END { print n + 0 }'; }
code=$(section_sizes '^\.(text|plt|plt\.got|init|fini)$')
# The program as packed: what the loader reads of it (no section headers).
total_program=$(tail -c 4 "$packed" | od -An -t u4 | tr -d " ")
data=$((total_program - code - atlas - song))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# squeeze FILE FILTER...: its smallest xz stream, of the settings the packer tries.
squeeze() {
  local file=$1 best= n pb lc
  shift
  for pb in 0 2; do
    for lc in 0 1 2 3 4; do
      n=$(xz --compress --stdout --format=xz --check=none "$@" --lzma2=preset=9e,pb=$pb,lc=$lc,nice=273 "$file" | wc -c)
      [[ -n $best ]] && ((best <= n)) || best=$n
    done
  done
  echo "$best"
}
objcopy -O binary -j .init -j .plt -j .plt.got -j .text -j .fini "$program" "$work/code"
code_packed=$(squeeze "$work/code" --x86)
atlas_packed=$(squeeze $build/assets/atlas.bin)
song_packed=$(squeeze $build/assets/song.bin)
# The stub ends where the packed program starts, as its trailer says.
stub_size=$(tail -c 8 "$packed" | od -An -t u4 -N 4 | tr -d " ")
total=$(stat -c %s "$packed")
program_packed=$((total - stub_size - 8))
data_packed=$((program_packed - code_packed - atlas_packed - song_packed))

row() { printf '| %-32s | %9s | %11s |\n' "$@"; }
echo
row part "built" "in the file"
row -------------------------------- --------- -----------
row "code" "$code" "$code_packed"
row "data, tables, ELF structure" "$data" "$data_packed"
row "atlas (320 x 137 indices)" "$atlas" "$atlas_packed"
row "song module" "$song" "$song_packed"
row "unpacking stub and trailer" "$((stub_size + 8))" "$((stub_size + 8))"
row "total: $packed" "$((total_program + stub_size + 8))" "$total"
row "margin to $limit" "" "$((limit - total))"

# --- The release pack -----------------------------------------------------------

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $build/CMakeCache.txt)
date=$(sed -n 's/^SEEDSPROUT_RELEASE_DATE:STRING=//p' $build/CMakeCache.txt)
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"
cmake --install $build --prefix "$PWD/$stage/usr" --component seedsprout-64k --strip >/dev/null
programs=(--linux "$stage/usr/bin/seedsprout-64k")

# The other platforms' programs, each from its own build script. Where a
# script is missing the pack goes without that program; where it fails,
# so does the release.
# other PLATFORM SCRIPT PROGRAM: builds PROGRAM with SCRIPT, if there is one.
other() {
  local platform=$1 script=$2 program=$3
  if [[ ! -x $script ]]; then
    echo "release: no $script in this checkout: the pack has no $platform program" >&2
    return
  fi
  if ! "$script" >"$stage/$platform.log" 2>&1 || [[ ! -f $program ]]; then
    cat "$stage/$platform.log" >&2
    echo "release: $script failed, see above" >&2
    exit 1
  fi
  programs+=("--$platform" "$program")
}
other dos scripts/dos.sh build-dos/SEEDSPRT.EXE
other windows scripts/windows.sh build-windows/seedsprout.exe

# The screenshot: the title as the capture tool sees it (tick 1460, the
# group's logo over the plasma), each pixel a 5 x 6 block, 1600 x 1200.
title_tick=1460
$build/seedsprout-capture --snapshot "$title_tick=$stage/title.png" --key-at $((title_tick + 1)) >/dev/null
ffmpeg -v error -nostdin -i "$stage/title.png" -vf scale=1600:1200:flags=neighbor,setsar=1 -frames:v 1 \
  -y "$stage/seedsprout.png"

pack=$out/seedsprout-$version.zip
/usr/bin/python3 tools/release/make_pack.py --out "$pack" --version "$version" --date "$date" --epoch "$epoch" \
  "${programs[@]}" --screenshot "$stage/seedsprout.png" --readme README.md
echo
unzip -l "$pack" | sed '1d;$d'
echo "$pack: $(stat -c %s "$pack") bytes, sha256 $(sha256sum "$pack" | cut -c1-16)..."
