#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is
# missing. Runs apt-get as root, or through sudo. (ffmpeg is what the
# capture's --mp4 runs, and its ffprobe checks the result in the tests;
# man-db, desktop-file-utils and appstream check the installed manual pages,
# desktop entry and metainfo.)
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libsoxr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg man-db desktop-file-utils appstream
)
# Extra packages for the sanitizer and fuzzing builds, and for the tests
# that run the live program in a real X server (bare, and under openbox).
if [[ "${1:-}" == "--ci" ]]; then
  packages+=(clang libclang-rt-dev xvfb xauth xdotool openbox)
fi
# What the 64 KB release needs (scripts/release.sh): the xz packer and the
# library its unpacking stub reads the stream with; python3 puts the release
# pack together, unzip lists it.
if [[ "${1:-}" == "--tiny" ]]; then
  packages+=(xz-utils liblzma-dev python3 unzip)
fi
# The DOS program (scripts/dos.sh): 32-bit code from the same g++, nasm for
# its real-mode start-up, and DOSBox for its test.
if [[ "${1:-}" == "--dos" ]]; then
  packages+=(g++-multilib nasm dosbox)
fi
# The web page: emscripten to build it, chromium and its driver for the
# test that runs it in a real browser.
if [[ "${1:-}" == "--web" ]]; then
  packages+=(emscripten chromium chromium-driver python3-selenium)
fi
# The Windows program: MinGW-w64 (the posix threads variant, whose C++
# library has std::thread) and its zlib to build it; Wine (64-bit), a
# virtual X server, xdotool and ImageMagick's import to test it.
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
fi
if [[ "${1:-}" == "--windows-test" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth xdotool imagemagick python3)
fi
# The formatting check (scripts/format.sh): the clang-format that reads
# the tree's .clang-format.
if [[ "${1:-}" == "--format" ]]; then
  packages+=(clang-format)
fi
# What the atlas generator needs to redraw assets/atlas/atlas.png (the
# build itself only reads the committed PNG).
if [[ "${1:-}" == "--atlas" ]]; then
  packages+=(libfreetype-dev fonts-league-spartan)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "error: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
