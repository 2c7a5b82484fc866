#!/usr/bin/env bash
# Builds the DOS program build-dos/SEEDSPRT.EXE (preset dos) and its test
# build build-dos/SSTEST.EXE, and shows what SEEDSPRT.EXE's bytes are; the
# build fails if the file is longer than 65,536 bytes.
#
#   scripts/dos.sh --test   then runs the DOSBox test, tests/dos/run.sh, or
#                           where there is none the smoke run below.
#
# The smoke run: SEEDSPRT.EXE in DOSBox without a screen, as `SEEDSPRT >
# OUT.TXT`; its output must be "Kiitos!" and its exit code 0. Beside it
# SSTEST STEPS: the show ran to its end, at tick 7601, through the same
# scenes as the capture tool's. DOSBox runs in real time: the two runs
# take the show's 152 seconds, side by side. The emulated processor runs a
# fixed 4,000,000 instructions a millisecond, so that the show's own
# computing takes as good as no time, as on the simulated PC, and every run
# takes the same; the program halts the processor in its waits, so DOSBox
# keeps up. JOBS sets the number of parallel compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
test=false
[[ "${1:-}" == "--test" ]] && test=true
scripts/install-deps.sh
scripts/install-deps.sh --dos
cmake --preset dos
cmake --build --preset dos -j "${JOBS:-$(nproc)}"
echo
cat build-dos/SEEDSPRT-parts.txt
$test || exit 0

if [[ -x tests/dos/run.sh ]]; then
  exec tests/dos/run.sh
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/seedsprout-dos.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp build-dos/SEEDSPRT.EXE build-dos/SSTEST.EXE "$work/"

# dosbox_run NAME COMMAND: runs COMMAND in DOSBox in $work, then records
# whether its exit code was 0 in NAME.EL (DOSBox's shell has IF ERRORLEVEL).
dosbox_run() {
  cat >"$work/$1.conf" <<CONF
[dosbox]
captures=$work
[cpu]
cycles=fixed 4000000
[autoexec]
mount c "$work"
c:
$2
if errorlevel 1 goto failed
echo 0 > $1.EL
goto done
:failed
echo failed > $1.EL
:done
exit
CONF
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 dosbox -conf "$work/$1.conf" >"$work/$1.log" 2>&1 || true
}

fail() {
  echo "DOS smoke run: $*" >&2
  exit 1
}

started=$SECONDS
dosbox_run SHOW "SEEDSPRT > OUT.TXT" &
dosbox_run STEPS "SSTEST STEPS > OUT2.TXT" &
wait
seconds=$((SECONDS - started))
[[ -f "$work/OUT.TXT" ]] || fail "SEEDSPRT.EXE wrote no OUT.TXT (DOSBox: $(tail -3 "$work/SHOW.log"))"
[[ "$(cat "$work/OUT.TXT")" == $'Kiitos!\r' ]] || fail "OUT.TXT is '$(cat -A "$work/OUT.TXT")', not Kiitos!"
[[ "$(tr -d '\r\n ' <"$work/SHOW.EL")" == 0 ]] || fail "SEEDSPRT.EXE ended with a non-zero exit code"
echo "SEEDSPRT.EXE: Kiitos!, exit code 0, $seconds s in DOSBox"

[[ -f "$work/STEPS.TXT" ]] || fail "SSTEST.EXE STEPS wrote no STEPS.TXT"
tr -d '\r' <"$work/STEPS.TXT" >"$work/steps"
cat "$work/steps"
[[ "$(tail -1 "$work/steps")" == "Exit 7601 0" ]] || fail "the show did not end at tick 7601 with exit code 0"
# The same scenes in the same order as the capture tool's, each starting
# within a few ticks of its start there (the PC takes time to compute, the
# simulated one none).
cmake --build --preset release --target seedsprout-capture -j "${JOBS:-$(nproc)}" >/dev/null 2>&1 ||
  { cmake --preset release >/dev/null && cmake --build --preset release --target seedsprout-capture -j "${JOBS:-$(nproc)}" >/dev/null; }
build/seedsprout-capture --report "$work/report.json" >/dev/null
python3 - "$work/report.json" "$work/steps" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
expected = [(s["name"], s["start_tick"]) for s in report["scenes"]] + [("Shutdown", report["final_tick"])]
got = [(line.split()[0], int(line.split()[1])) for line in open(sys.argv[2]) if not line.startswith("Exit")]
names = [g[0] for g in got]
if names != [e[0] for e in expected]:
    sys.exit("scenes %s, not %s" % (names, [e[0] for e in expected]))
worst = max(abs(g[1] - e[1]) for g, e in zip(got, expected))
print("scene table: %d steps as in the capture, in order, each within %d ticks of its tick there" % (len(got), worst))
if worst > 8:
    sys.exit("a scene starts %d ticks away from its start in the capture" % worst)
PY
echo "DOS smoke run: passed"
