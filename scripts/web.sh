#!/usr/bin/env bash
# Builds the intro as a web page (emscripten, the web preset) into
# build-web/site/: index.html, the script, the WebAssembly module and the
# page's own scripts, ready to be copied to any static web host. To watch
# it here: (cd build-web/site && python3 -m http.server) and open
# http://localhost:8000/.
#
#   scripts/web.sh            install what is missing, build
#   scripts/web.sh --test     also the page's test in headless chromium
#                             (needs the native build's capture tool:
#                             scripts/test.sh builds it)
#   scripts/web.sh --measure  also play the whole show in headless chromium
#                             and print what the page measured (2.5 min)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --web
export NODE_PATH=/usr/share/nodejs
cmake --preset web
cmake --build --preset web -j "$(nproc)"
echo "build-web/site: $(du -cb build-web/site/* | tail -1 | cut -f1) bytes"
case "${1:-}" in
  --test)
    [[ -x build/seedsprout-capture ]] || { cmake --preset release && cmake --build --preset release -j "$(nproc)" --target seedsprout-capture; }
    /usr/bin/python3 tests/programs/web/test_page.py build-web/site build/seedsprout-capture
    ;;
  --measure)
    /usr/bin/python3 tests/programs/web/measure.py build-web/site "${2:-build-web/screenshots}"
    ;;
esac
