#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 (the windows preset) into
# build-windows/seedsprout.exe: one statically linked file that runs on a
# plain Windows 10 or 11. The assets are made by the tools built for this
# machine on the way (build-windows/host/).
#
#   scripts/windows.sh         install what is missing, build
#   scripts/windows.sh --test  also the program's test under Wine in a
#                              virtual X server (tests/programs/windows/); it
#                              compares with the native capture tool's
#                              pictures, built here if missing
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == "--test" ]]; then
  scripts/install-deps.sh --windows-test
else
  scripts/install-deps.sh --windows
fi
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
echo "build-windows/seedsprout.exe: $(stat -c %s build-windows/seedsprout.exe) bytes"
case "${1:-}" in
  --test)
    [[ -x build/seedsprout-capture ]] || {
      scripts/install-deps.sh
      cmake --preset release
      cmake --build --preset release -j "$(nproc)" --target seedsprout-capture
    }
    python3 tests/programs/windows/test_windows.py build-windows build/seedsprout-capture
    # The same objects linked again give the same bytes (the release pack,
    # whose two builds share this folder's program, relies on it).
    built=$(sha256sum <build-windows/seedsprout.exe)
    rm build-windows/seedsprout.exe
    cmake --build --preset windows -j "$(nproc)" --target seedsprout >/dev/null
    [[ $(sha256sum <build-windows/seedsprout.exe) == "$built" ]] || {
      echo "windows: a second link of seedsprout.exe gave other bytes" >&2
      exit 1
    }
    echo "ok: a second link of seedsprout.exe gives the same bytes"
    ;;
esac
