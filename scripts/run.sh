#!/usr/bin/env bash
# Builds the intro (release, in build/) and shows it in a window. Only the
# program and what it is made of are built, not the tests or the tools.
# Options are passed on: scripts/run.sh --fullscreen --volume 50
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target seedsprout -j "$(nproc)"
exec build/seedsprout "$@"
