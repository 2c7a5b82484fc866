#!/usr/bin/env bash
# The sanitizer builds: AddressSanitizer with UndefinedBehaviorSanitizer,
# and ThreadSanitizer. Each builds and runs the tests and a full capture
# of the show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --ci

for preset in asan tsan; do
  echo "=== $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  # Only the live backend runs more than one thread (the sound device's
  # callback and the timer interrupt beside the show), so ThreadSanitizer has
  # nothing to find in the tests that play the whole show on the simulated
  # PC, and each of them takes minutes under it. They run in the release and
  # ASan builds; the full capture below runs the same code once under TSan.
  skip=()
  if [[ "$preset" == tsan ]]; then
    skip=(-E '^(Show|CaptureProgram|CaptureAudio)\.|^ChipEnvelope\.(Decay|Release)Times|^DemoTest\.AKeyDuringTheFinalWait')
  fi
  ctest --preset "$preset" -j "$(nproc)" "${skip[@]}"
  out="build-$preset/capture"
  mkdir -p "$out"
  "build-$preset/seedsprout-capture" --report "$out/report.json" --snapshot 3000="$out/frame.png" \
    --audio "$out/show.wav" --vgm "$out/show.vgm"
  grep -q '"final_tick": 7601' "$out/report.json"
done
