#!/usr/bin/env bash
# Runs the DOS program in DOSBox, headless, and checks it against the
# capture tool: its end and its output, a key during the show, the OPL2
# register writes, the sound, the screen at held moments and the
# start-up's refusals. Prints the figures; fails if any check fails.
#
#   tests/dos/run.sh [DIR]      DIR holds SEEDSPRT.EXE and SSTEST.EXE
#                               (default: build-dos); the fixture's run first
#   tests/dos/run.sh --fixture  only the checks on a small stand-in program
#                               (tests/dos/fixture/), which prove the harness
#
# Needs the release build's capture tool and seedsprout-oplrender (scripts/test.sh
# builds them; built here if missing). Work files go to build-dos/dostest/.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(dosbox nasm xvfb xdotool python3 python3-numpy coreutils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  [[ $(id -u) -ne 0 ]] && as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

for tool in seedsprout-capture seedsprout-oplrender; do
  [[ -x build/$tool ]] || { cmake --preset release && cmake --build --preset release -j 6 --target "$tool"; }
done

if [[ "${1:-}" != "--fixture" ]]; then
  programs=${1:-build-dos}
  for exe in SEEDSPRT.EXE SSTEST.EXE; do
    [[ -f $programs/$exe ]] || { echo "error: no $programs/$exe (scripts/dos.sh builds it)" >&2; exit 1; }
  done
fi

work=build-dos/dostest
mkdir -p "$work/helpers" "$work/fixture"
for helper in vidmode eatmem waitkey; do
  nasm -f bin -o "$work/helpers/${helper^^}.COM" "tests/dos/helpers/$helper.asm"
done

nasm -f bin -o "$work/fixture/FIXTURE.COM" tests/dos/fixture/fixture.asm
# Plain /usr/bin/python3: the one that has Debian's numpy. The harness's
# readers and measures are checked first, on inputs with known answers,
# then the harness on the fixture, then (unless --fixture) the program.
/usr/bin/python3 -m unittest discover -s tests/dos -p 'test_*.py'
harness() {
  /usr/bin/python3 tests/dos/harness.py --helpers "$work/helpers" --capture build/seedsprout-capture \
    --oplrender build/seedsprout-oplrender "$@"
}
if [[ "${1:-}" == "--fixture" ]]; then
  harness --work "$work/fixture-runs" --fixture "$work/fixture"
  exit
fi
status=0
harness --work "$work/fixture-runs" --fixture "$work/fixture" || status=1
harness --work "$work/runs" --programs "$programs" || status=1
exit $status
