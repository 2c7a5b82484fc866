#!/usr/bin/env bash
# Builds the intro (release, in build/) and shows it in a window. Only the
# program and what it is made of are built, not the tests or the tools.
# Options are passed on: scripts/run.sh --fullscreen --volume 50
# While it builds it shows one line with the build's progress; the build's
# own output only when the build fails (VERBOSE=1 shows it all the same).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build() {
  cmake --preset release
  cmake --build --preset release --target seedsprout -j "$(nproc)"
}
if [[ -n ${VERBOSE:-} ]]; then
  build
  exec build/seedsprout "$@"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
build >"$log" 2>&1 &
builder=$!
# The progress as the generator reports it: "[ 42%]" (Makefiles) or
# "[12/80]" (Ninja).
progress() {
  grep -aoE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' "$log" | tail -n 1 | tr -d '[] ' || true
}
if [[ -t 1 ]]; then
  while kill -0 "$builder" 2>/dev/null; do
    printf '\rBuilding the intro in build/ ... %-8s' "$(progress)"
    sleep 0.2
  done
else
  echo "Building the intro in build/ ..."
fi
code=0
wait "$builder" || code=$?
if ((code != 0)); then
  [[ -t 1 ]] && printf '\n'
  cat "$log" >&2
  echo "The build failed (exit code $code); its output is above." >&2
  exit "$code"
fi
[[ -t 1 ]] && printf '\rBuilding the intro in build/ ... done    \n'
exec build/seedsprout "$@"
