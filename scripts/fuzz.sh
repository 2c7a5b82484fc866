#!/usr/bin/env bash
# Fuzzes the music player and the tools' readers: builds the libFuzzer
# targets with clang (in build-fuzz/; the code under test under
# AddressSanitizer and UndefinedBehaviorSanitizer, the platform under
# AddressSanitizer) and runs each on generated inputs:
#   music_fuzz      song modules played by the engine (half the time)
#   vgm_fuzz        VGM files read as oplrender reads them, and rendered
#   songc_fuzz      song sources compiled (and the result decompiled)
#   decompile_fuzz  modules decompiled and compiled back to the same bytes
#
#   scripts/fuzz.sh [SECONDS] [JOBS]     default: 60 seconds in all, 1 job
#
# Each corpus grows in build-fuzz/fuzz/NAME/corpus and is kept between
# runs; a finding is written to build-fuzz/fuzz/NAME/ and makes the script
# fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${2:-1}"
scripts/install-deps.sh --ci

cmake -S . -B build-fuzz \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEEDSPROUT_SANITIZE=address \
  -DSEEDSPROUT_LIVE=OFF -DSEEDSPROUT_BENCHMARKS=OFF
cmake --build build-fuzz -j "$(nproc)" \
  --target music_fuzz music_fuzz_seeds vgm_fuzz songc_fuzz decompile_fuzz tools_fuzz_seeds

work=build-fuzz/fuzz
for name in music vgm songc decompile; do mkdir -p "$work/$name/corpus" "$work/$name/seeds"; done
build-fuzz/tests/system/music/fuzz/music_fuzz_seeds "$work/music/seeds"
build-fuzz/tests/tools/fuzz/tools_fuzz_seeds "$work/vgm/seeds" "$work/songc/seeds" "$work/decompile/seeds" \
  assets/song/seedsprout.song

# NAME BINARY SECONDS MAX_LEN
run() {
  local options=(-max_total_time="$3" -max_len="$4" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
                 -artifact_prefix="$work/$1/")
  if [[ "$jobs" -gt 1 ]]; then options+=(-fork="$jobs"); fi
  echo "== $1: $3 s"
  "$2" "${options[@]}" "$work/$1/corpus" "$work/$1/seeds"
}
player=$(( (seconds + 1) / 2 ))
tool=$(( (seconds - player) / 3 ))
(( tool >= 1 )) || tool=1
run music build-fuzz/tests/system/music/fuzz/music_fuzz "$player" 12000
run vgm build-fuzz/tests/tools/fuzz/vgm_fuzz "$tool" 4096
run songc build-fuzz/tests/tools/fuzz/songc_fuzz "$tool" 131072
run decompile build-fuzz/tests/tools/fuzz/decompile_fuzz "$tool" 16384
