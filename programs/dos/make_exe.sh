#!/usr/bin/env bash
# make_exe.sh ELF OUTPUT PACKER START_ASM HEAP_KB LIMIT
#
# Makes the MZ executable OUTPUT from the linked program ELF: its bytes as
# the start-up unpacks them (objcopy), packed (PACKER), behind the real-mode
# start-up (nasm START_ASM). Prints what the file's bytes are; fails,
# leaving no OUTPUT, if it would be longer than LIMIT bytes. The table of
# parts is kept beside it, in OUTPUT without .EXE, plus -parts.txt.
set -euo pipefail
[[ $# -eq 6 ]] || { echo "usage: $0 ELF OUTPUT PACKER START_ASM HEAP_KB LIMIT" >&2; exit 2; }
elf=$1 output=$2 packer=$3 start=$4 heap_kb=$5 limit=$6
link_address=$((0x11000))

work=$(mktemp -d "$(dirname "$output")/.exe.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -f "$output"

# Nothing a 386 with a 387 lacks: no instruction of the 486 or later
# (as a run-time library built for later processors would bring in).
later=$(objdump -d --no-show-raw-insn "$elf" |
  grep -Ei '\s(endbr32|cmpxchg8?b?|xadd|bswap|cpuid|rdtsc|cmov[a-z]+|fcmov[a-z]+|f(u)?comip?|invlpg|wbinvd|invd|sysenter|ud2)\b|%x?mm[0-9]' |
  head -5 || true)
if [[ -n $later ]]; then
  echo "$(basename "$output"): the program has instructions a 386 does not:" >&2
  echo "$later" >&2
  exit 1
fi

objcopy -O binary -j .text -j .rodata -j .init_array -j .data "$elf" "$work/image.bin"
image_size=$(stat -c %s "$work/image.bin")
symbol() { echo $((16#$(nm "$elf" | awk -v name="$1" '$3 == name { print $1 }'))); }
symbol_size() { echo $((16#$(nm -S "$elf" | awk -v name="$1" '$4 == name { print $2 }'))); }
image_mem=$(($(symbol __image_end) - link_address))
"$packer" "$work/image.bin" "$work/packed.bin"
nasm -f bin -w+error -DPACKED="\"$work/packed.bin\"" -DIMAGE_SIZE="$image_size" -DIMAGE_MEM="$image_mem" \
  -DHEAP_KB="$heap_kb" -DMAP_FILE="$work/start.map" -o "$work/program.exe" "$start"

# The parts. Packed, each is packed on its own, as an estimate of what it
# takes in the file; the program's total is exact.
section() { size -A "$elf" | awk -v want="$1" '$1 ~ want { n += $2 } END { print n + 0 }'; }
code=$(section '^\.text$')
atlas=$(symbol_size Atlas)
song=$(symbol_size SongData)
data=$((image_size - code - atlas - song))
part_packed() { # OFFSET LENGTH: the packed size of those bytes of the image
  tail -c +$(($1 + 1)) "$work/image.bin" | head -c "$2" >"$work/part"
  "$packer" "$work/part" "$work/part.packed"
  stat -c %s "$work/part.packed"
}
offset_of() { echo $(($(symbol "$1") - link_address)); }
code_packed=$(part_packed 0 "$code")
atlas_packed=$(part_packed "$(offset_of Atlas)" "$atlas")
song_packed=$(part_packed "$(offset_of SongData)" "$song")
packed=$(stat -c %s "$work/packed.bin")
data_packed=$((packed - code_packed - atlas_packed - song_packed))
total=$(stat -c %s "$work/program.exe")
map_symbol() { echo $((16#$(awk -v name="$1" '$3 == name { print $2 }' "$work/start.map"))); }
unpacker=$(($(map_symbol unpack_end) - $(map_symbol unpack_start)))
startup=$((total - packed - unpacker))

parts=${output%.EXE}-parts.txt
row() { printf '| %-38s | %9s | %11s |\n' "$@"; }
{
row part "built" "in the file"
row -------------------------------------- --------- -----------
row "code" "$code" "$code_packed"
row "data: constants, tables, variables" "$data" "$data_packed"
row "atlas (320 x 137 indices)" "$atlas" "$atlas_packed"
row "song module" "$song" "$song_packed"
row "start-up (real mode, MZ header)" "$startup" "$startup"
row "unpacker" "$unpacker" "$unpacker"
row "total: $(basename "$output")" "$((image_size + startup + unpacker))" "$total"
row "margin to $limit" "" "$((limit - total))"
echo "Memory: $((image_mem + link_address)) bytes below 640 KB (program, data and stack $image_mem), $heap_kb KB of extended memory (the heap)."
} >"$parts"
echo
cat "$parts"
if ((total > limit)); then
  echo "$(basename "$output") would be $total bytes, more than $limit" >&2
  exit 1
fi
mv "$work/program.exe" "$output"
