#!/usr/bin/env bash
# pack.sh STUB PROGRAM OUTPUT LIMIT
#
# Makes OUTPUT, one file that runs PROGRAM: the unpacking STUB, PROGRAM as
# an xz stream, and a trailer of two little-endian 32-bit numbers (where the
# stream starts, how long PROGRAM is). The stream is the smallest of a few
# encoder settings; the stub reads any of them from the stream's header.
# Fails, leaving no OUTPUT, if the file would be longer than LIMIT bytes.
set -euo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 STUB PROGRAM OUTPUT LIMIT" >&2; exit 2; }
stub=$1 program=$2 output=$3 limit=$4

work=$(mktemp -d "$(dirname "$output")/.pack.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Executable code compresses better once its relative calls and jumps are
# turned into absolute addresses (the x86 filter); which literal and
# position context suits it best varies a little with the code.
best=
for pb in 0 2; do
  for lc in 1 2 3 4; do
    "${XZ:-xz}" --compress --stdout --format=xz --check=none --x86 \
      --lzma2=preset=9e,pb=$pb,lc=$lc,nice=273 "$program" >"$work/try"
    if [[ -z $best ]] || (($(stat -c %s "$work/try") < $(stat -c %s "$work/best"))); then
      mv "$work/try" "$work/best"
      best="pb=$pb lc=$lc"
    fi
  done
done

# u LENGTH OFFSET FILE: the little-endian number at OFFSET.
u() { od -An -t "u$1" -j "$2" -N "$1" "$3" | tr -d ' '; }

# The loader reads only a program's headers and segments. Its section
# headers and the names and notes after its last segment are for tools:
# the stub leaves them out (they are 2 KB of its bytes), the program keeps
# them (its bytes are compressed, and they cost next to nothing there).
cp "$stub" "$work/stub"
stub=$work/stub
phoff=$(u 8 32 "$stub") phentsize=$(u 2 54 "$stub") phnum=$(u 2 56 "$stub")
end=$((phoff + phentsize * phnum))
for ((i = 0; i < phnum; i++)); do
  header=$((phoff + i * phentsize))
  segment_end=$(($(u 8 $((header + 8)) "$stub") + $(u 8 $((header + 32)) "$stub")))
  ((segment_end > end)) && end=$segment_end
done
truncate -s "$end" "$stub"
# No section headers: their offset, entry size, count and name index are 0.
printf '\0\0\0\0\0\0\0\0' | dd of="$stub" bs=1 seek=40 conv=notrunc status=none
printf '\0\0\0\0\0\0' | dd of="$stub" bs=1 seek=58 conv=notrunc status=none

le32() {
  local v=$1
  printf "\\$(printf %03o $((v & 255)))\\$(printf %03o $((v >> 8 & 255)))"
  printf "\\$(printf %03o $((v >> 16 & 255)))\\$(printf %03o $((v >> 24 & 255)))"
}

stub_size=$(stat -c %s "$stub")
program_size=$(stat -c %s "$program")
packed_size=$(stat -c %s "$work/best")
{
  cat "$stub" "$work/best"
  le32 "$stub_size"
  le32 "$program_size"
} >"$work/out"
total=$(stat -c %s "$work/out")

echo "$(basename "$output"): $total bytes = stub $stub_size + packed program $packed_size" \
  "(of $program_size, xz $best) + trailer 8; limit $limit, margin $((limit - total))"
if ((total > limit)); then
  echo "error: $(basename "$output") is $((total - limit)) bytes over the limit" >&2
  rm -f "$output"
  exit 1
fi
chmod 755 "$work/out"
mv "$work/out" "$output"
