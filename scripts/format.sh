#!/usr/bin/env bash
# Lays out every tracked C, C++ source and header as .clang-format says.
#   scripts/format.sh           rewrites the files that differ
#   scripts/format.sh --check   changes nothing; lists each difference and fails if there is one
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --format

mode=(-i)
case "${1:-}" in
  "") ;;
  --check) mode=(--dry-run --Werror) ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --style=file "${mode[@]}"
