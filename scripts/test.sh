#!/usr/bin/env bash
# Builds everything (release, in build/) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
# More tests at once than there are cores: most of the long ones wait on
# the clock (the programs in a window or on a sound device, the real-time
# sound), so on two cores six at a time take half as long as two.
ctest --preset release -j "$((2 * $(nproc) + 2))"
