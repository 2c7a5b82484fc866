#!/usr/bin/env bash
# pack.sh STUB PROGRAM OUTPUT LIMIT
#
# Makes OUTPUT, one file that runs PROGRAM: the unpacking STUB, PROGRAM as
# xz streams, one after the other, and a trailer of two little-endian
# 32-bit numbers (where the streams start, how long PROGRAM is). Each
# stream is the smallest of a few encoder settings; the stub reads them
# from the stream's header.
# Fails, leaving no OUTPUT, if the file would be longer than LIMIT bytes.
set -euo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 STUB PROGRAM OUTPUT LIMIT" >&2; exit 2; }
stub=$1 program=$2 output=$3 limit=$4

work=$(mktemp -d "$(dirname "$output")/.pack.XXXXXX")
trap 'rm -rf "$work"' EXIT

# u LENGTH OFFSET FILE: the little-endian number at OFFSET.
u() { od -An -t "u$1" -j "$2" -N "$1" "$3" | tr -d ' '; }

# without_sections FILE COPY: FILE as the loader sees it. The loader reads
# only a program's headers and segments; its section headers and the names
# and notes after its last segment are for tools (2 KB of the stub, 0.5 KB
# of the packed program). build-tiny/seedsprout keeps them, for the tools.
without_sections() {
  local file=$1 copy=$2 phoff phentsize phnum end i header segment_end
  cp "$file" "$copy"
  phoff=$(u 8 32 "$copy") phentsize=$(u 2 54 "$copy") phnum=$(u 2 56 "$copy")
  end=$((phoff + phentsize * phnum))
  for ((i = 0; i < phnum; i++)); do
    header=$((phoff + i * phentsize))
    segment_end=$(($(u 8 $((header + 8)) "$copy") + $(u 8 $((header + 32)) "$copy")))
    ((segment_end > end)) && end=$segment_end
  done
  truncate -s "$end" "$copy"
  # No section headers: their offset, entry size, count and name index are 0.
  printf '\0\0\0\0\0\0\0\0' | dd of="$copy" bs=1 seek=40 conv=notrunc status=none
  printf '\0\0\0\0\0\0' | dd of="$copy" bs=1 seek=58 conv=notrunc status=none
}
without_sections "$stub" "$work/stub"
stub=$work/stub

# squeeze NAME FILTER...: $work/NAME as $work/NAME.xz, the smallest xz
# stream of a few encoder settings (which literal and position context
# suits it best varies a little with the bytes), the given filters before
# LZMA2. Adds the settings chosen to $settings.
# The dictionary is no larger than the part (at least xz's smallest, 4 KiB):
# the stub's decoder allocates all of it, and the preset's 64 MiB would be
# refused where memory is limited, for no gain at all.
settings=
squeeze() {
  local name=$1 pb lc chosen= dict
  shift
  dict=$(stat -c %s "$work/$name")
  ((dict >= 4096)) || dict=4096
  for pb in 0 2; do
    for lc in 0 1 2 3 4; do
      "${XZ:-xz}" --compress --stdout --format=xz --check=none "$@" \
        --lzma2=preset=9e,pb=$pb,lc=$lc,nice=273,dict=$dict "$work/$name" >"$work/try"
      if [[ -z $chosen ]] || (($(stat -c %s "$work/try") < $(stat -c %s "$work/$name.xz"))); then
        mv "$work/try" "$work/$name.xz"
        chosen="pb=$pb,lc=$lc"
      fi
    done
  done
  settings+="${settings:+; }$name${*:+ $*} $chosen"
}

# Two streams, one after the other: the program up to its constants (ELF
# and dynamic linking headers, then the code), and the rest (constants with
# the atlas and the song, unwinding tables, data). Executable code
# compresses better once its relative calls and jumps are turned into
# absolute addresses (the x86 filter); the rest does not (the filter takes
# every 0xE8 byte for a call, and the atlas is full of them).
split=$(objdump -h "$program" | awk '$2 == ".rodata" { print $6 }')
split=$((16#${split:-0}))
without_sections "$program" "$work/program"
program=$work/program
loaded_size=$(stat -c %s "$program")
((split > 0 && split < loaded_size)) || split=$loaded_size
head -c "$split" "$program" >"$work/code"
squeeze code --x86
streams=("$work/code.xz")
if ((split < loaded_size)); then
  tail -c +$((split + 1)) "$program" >"$work/data"
  squeeze data
  streams+=("$work/data.xz")
fi

le32() {
  local v=$1
  printf "\\$(printf %03o $((v & 255)))\\$(printf %03o $((v >> 8 & 255)))"
  printf "\\$(printf %03o $((v >> 16 & 255)))\\$(printf %03o $((v >> 24 & 255)))"
}

stub_size=$(stat -c %s "$stub")
packed_size=$(cat "${streams[@]}" | wc -c)
{
  cat "$stub" "${streams[@]}"
  le32 "$stub_size"
  le32 "$loaded_size"
} >"$work/out"
total=$(stat -c %s "$work/out")

echo "$(basename "$output"): $total bytes = stub $stub_size + packed program $packed_size" \
  "(of $loaded_size; xz streams: $settings) + trailer 8; limit $limit, margin $((limit - total))"
if ((total > limit)); then
  echo "error: $(basename "$output") is $((total - limit)) bytes over the limit" >&2
  rm -f "$output"
  exit 1
fi
chmod 755 "$work/out"
mv "$work/out" "$output"
