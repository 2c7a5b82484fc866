#!/usr/bin/env bash
# The 64 KB release, as a user gets it: builds build-tiny/seedsprout-64k
# (scripts/release.sh), checks that it fits in 65,536 bytes, and runs it in
# a real X server (Xvfb), both ways the stub can start the show (from
# memory, and from a private file). Each run must open the window, end on
# a keystroke, SIGTERM or SIGINT (Ctrl-C) with "Kiitos!" and exit code 0,
# and leave no unpacked file behind; the first must play sound. A run
# without a display must pass the show's own exit code through, also where
# the temporary directories do not allow running programs. And the
# show's code as the size-tuned build compiles it must play exactly the
# show of the normal build: the capture tool, built on it, must write the
# same pictures, sound and register stream; and the live backend's tests
# (window, keys, sharp scaling) must pass on it.
set -euo pipefail
# Job control: without it the shell starts background commands with SIGINT
# ignored, and the show (rightly) keeps a disposition it inherits.
set -m
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --ci
scripts/release.sh

packed=$PWD/build-tiny/seedsprout-64k
limit=65536
size=$(stat -c %s "$packed")
echo "seedsprout-64k: $size bytes, limit $limit, margin $((limit - size))"
if ((size > limit)); then
  echo "FAIL: seedsprout-64k is $((size - limit)) bytes over the limit" >&2
  exit 1
fi

# The stub where it meets the outside (other users, closed standard
# descriptors, limits), on a small program of the test's own.
tests/release/stub_test.sh build-tiny/tools/pack/seedsprout-unpack

work=$(mktemp -d)
xvfb=
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A server on a display number it picks itself, written out once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do
  grep -q . "$work/display" 2>/dev/null && break
  sleep 0.1
done
display=:$(head -n 1 "$work/display")
[[ $display != : ]] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL ($name): $*" >&2
  failures=$((failures + 1))
}

# run NAME HOW ENDING [VAR=VALUE...]: runs the packed show with its private
# file directory (for the file way) set to a fresh one, ends it by ENDING
# (key, or the signal INT or TERM) a few seconds in, and checks how it ended. HOW is
# memory or file: where the running program must have come from.
run() {
  name=$1 how=$2 ending=$3
  shift 3
  local runtime=$work/runtime-$name
  mkdir -m 700 "$runtime"
  env DISPLAY="$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$runtime" "$@" \
    "$packed" >"$work/out" 2>"$work/err" &
  local pid=$! window
  window=$(DISPLAY=$display timeout 20 xdotool search --sync --name '^Seed Sprout$' | head -n 1) || true
  [[ -n $window ]] || fail "the window did not open"
  # While the show runs: where its program was loaded from, and that no
  # unpacked file is left under any name.
  local image
  image=$(readlink "/proc/$pid/exe" || true)
  case $how in
    memory) [[ $image == /memfd:seedsprout* ]] || fail "not run from memory: $image" ;;
    file) [[ $image == "$runtime"/seedsprout-*" (deleted)" ]] || fail "not run from a removed private file: $image" ;;
  esac
  sleep 3
  case $ending in
    key) [[ -n $window ]] && DISPLAY=$display xdotool key --window "$window" space ;;
    INT | TERM) kill -"$ending" "$pid" ;;
  esac
  local code=0
  wait "$pid" || code=$?
  ((code == 0)) || fail "exit code $code: $(cat "$work/err")"
  [[ $(cat "$work/out") == $'Kiitos!\r' ]] || fail "printed '$(cat "$work/out")'"
  [[ -z $(ls -A "$runtime") ]] || fail "left behind: $(ls -A "$runtime")"
  ((failures)) || echo "ok ($name): window opened, ended by $ending with Kiitos! and exit code 0, nothing left"
}

# The first run plays its sound into a file (SDL's disk driver, in real
# time): the synthesiser must have been heard for the seconds it ran.
run memory-key memory key SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw"
sound=$(tr -d '\0' <"$work/sound.raw" | wc -c)
((sound > 48000)) || fail "only $sound non-zero bytes of sound"
((failures)) || echo "ok ($name): sound played, $(($(stat -c %s "$work/sound.raw") / 96000)) seconds"
run file-key file key SEEDSPROUT_UNPACK_TO_FILE=1
run memory-sigterm memory TERM
run file-sigint file INT SEEDSPROUT_UNPACK_TO_FILE=1

# Without a display the show says so and ends with exit code 1.
name=no-display
code=0
env -u DISPLAY -u WAYLAND_DISPLAY "$packed" >/dev/null 2>"$work/err" || code=$?
((code == 1)) || fail "exit code $code"
grep -q "no display" "$work/err" || fail "said '$(cat "$work/err")'"
((failures)) || echo "ok ($name): exit code 1 passed through"

# Where no temporary directory lets programs run (each mounted noexec) and
# no XDG_RUNTIME_DIR is set, the show runs from a file next to the packed
# one, which is gone afterwards. This needs a mount namespace of its own
# (root, or user namespaces); without one it is skipped. The packed file
# is copied, through a descriptor opened before the mounts hide the
# checkout (which may itself lie under /tmp), into a directory of its own
# that does allow running programs: a tmpfs mounted at /tmp/place.
name=noexec
if unshare -m mount -t tmpfs -o noexec tmpfs /tmp 2>/dev/null; then
  # Inside: the run's exit code, then everything in the temporary
  # directories but the place and the packed file, once the removers of
  # the files that could not run are done.
  unshare -m bash -c 'exec 3<"$1"
    for d in /tmp /dev/shm /var/tmp; do mount -t tmpfs -o noexec tmpfs $d; done
    mkdir /tmp/place
    mount -t tmpfs tmpfs /tmp/place
    cat <&3 >/tmp/place/seedsprout-64k
    chmod 755 /tmp/place/seedsprout-64k
    code=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u TMPDIR SEEDSPROUT_UNPACK_TO_FILE=1 /tmp/place/seedsprout-64k >/dev/null || code=$?
    echo $code
    sleep 0.5
    find /tmp /dev/shm /var/tmp -mindepth 1 ! -path /tmp/place ! -path /tmp/place/seedsprout-64k' - "$packed" >"$work/inside" 2>"$work/err"
  code=$(head -n 1 "$work/inside")
  ((code == 1)) && grep -q "no display" "$work/err" || fail "exit code $code: $(cat "$work/err")"
  [[ $(wc -l <"$work/inside") == 1 ]] || fail "left behind: $(tail -n +2 "$work/inside")"
  ((failures)) || echo "ok ($name): ran from its own directory, exit code passed through, nothing left"
else
  echo "skipped ($name): no mount namespace to mount the temporary directories noexec in"
fi

# The same show: one picture every 10 seconds, the sound, the register
# stream and the report, from both builds' system code.
name=same-show
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target seedsprout-capture >/dev/null
cmake --build build-tiny -j "${JOBS:-$(nproc)}" --target seedsprout-capture >/dev/null
for build in build build-tiny; do
  mkdir "$work/$build"
  shots=()
  for tick in $(seq 250 500 7500); do shots+=(--snapshot "$tick=$work/$build/$tick.png"); done
  $build/seedsprout-capture --audio "$work/$build/show.wav" --vgm "$work/$build/show.vgm" \
    --report "$work/$build/report.json" "${shots[@]}"
done
diff -r "$work/build" "$work/build-tiny" >/dev/null || fail "the captures differ: $(diff -rq "$work/build" "$work/build-tiny")"
((failures)) || echo "ok ($name): $(ls "$work/build" | wc -l) capture files identical"

# The same window, keys and scaling: the live backend's tests, built on the
# size-tuned libraries and run against the size-tuned program. They are
# built in build-tiny itself, on the libraries already built there; the
# packed file does not change (the tests are targets of their own, and the
# tiny preset switches them off again).
name=same-live
before=$(sha256sum <"$packed")
cmake -B build-tiny -DSEEDSPROUT_TESTS=ON >/dev/null
cmake --build build-tiny -j "${JOBS:-$(nproc)}" --target live_tests live_program_tests x11_tests window_tests \
  seedsprout-packed >/dev/null
[[ $(sha256sum <"$packed") == "$before" ]] || fail "building the tests changed seedsprout-64k"
# (The sharp scaling's tests are the platform's, shared with the Windows
# window.)
for tests in platform/live/live_tests programs/live/live_program_tests programs/live/x11_tests platform/window_tests; do
  build-tiny/tests/$tests --gtest_brief=1 >"$work/${tests##*/}.log" 2>&1 ||
    fail "$tests: $(grep -E '^\[  FAILED' "$work/${tests##*/}.log" | head -n 5)"
done
((failures)) || echo "ok ($name): the live backend's tests pass on the size-tuned build"

((failures == 0)) || { echo "$failures failure(s)" >&2; exit 1; }
echo "seedsprout-64k: all checks passed"
