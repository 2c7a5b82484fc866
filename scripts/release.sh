#!/usr/bin/env bash
# Builds the 64 KB release: the live program built for size (preset tiny, in
# build-tiny/) and packed into one self-unpacking file,
# build-tiny/seedsprout-64k, at most 65,536 bytes. Then shows what the
# file's bytes are made of. JOBS sets the number of parallel compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-deps.sh --tiny
cmake --preset tiny
cmake --build --preset tiny -j "${JOBS:-$(nproc)}"

build=build-tiny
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
