#!/usr/bin/env bash
# The sanitizer builds: AddressSanitizer with UndefinedBehaviorSanitizer
# over every test, and ThreadSanitizer over the tests where threads meet;
# each also makes a full capture of the show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --ci

# capture PRESET: the whole show through the capture tool of that build.
capture() {
  local out="build-$1/capture"
  mkdir -p "$out"
  "build-$1/seedsprout-capture" --report "$out/report.json" --snapshot 3000="$out/frame.png" \
    --audio "$out/show.wav" --vgm "$out/show.vgm"
  grep -q '"final_tick": 7601' "$out/report.json"
}

echo "=== asan ==="
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"
capture asan

# Only the wall clock's backends run more than one thread: the sound
# device's callback and the timer interrupt beside the show, in the live
# program, in the live sound's tests and in the wall clock's own.
# Everything else runs on the simulated PC in one thread, where
# ThreadSanitizer has nothing to find (and the whole-show tests take
# minutes under it); those run in the release and ASan builds.
echo "=== tsan ==="
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)" --target live_tests live_program_tests x11_tests live_audio_tests window_tests \
  platform_tests seedsprout-capture
ctest --preset tsan -j "$(nproc)" -R '^(Keys|Screenshot|SharpScaler|WallClockMachine|LiveProgram|X11Program|X11Refusal|LiveAudio)\.'
capture tsan
