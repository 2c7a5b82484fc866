#!/usr/bin/env bash
# The release pack, as a user downloads it: scripts/release.sh run twice,
# on two separate size-tuned builds (build-tiny and a fresh folder), must
# give the same bytes. And the pack must hold what it says: the programs
# runnable as unpacked, the 64 KB program byte for byte as built, an .nfo
# of at most 80 columns and a file_id.diz of at most 45 columns and 10
# lines (plain ASCII, DOS line ends), the title screenshot at 1600 x 1200
# and the README; every entry with the same time, from the last commit.
set -euo pipefail
cd "$(dirname "$0")/../.."

again=build-tiny-pack-check
work=$(mktemp -d)
trap 'rm -rf "$work" "$again" build-release-check' EXIT
scripts/release.sh >"$work/first.log" 2>&1 || { cat "$work/first.log" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-tiny/CMakeCache.txt)
pack=build-release/seedsprout-$version.zip
rm -rf "$again" build-release-check
scripts/release.sh --build "$again" --out build-release-check >"$work/second.log" 2>&1 ||
  { cat "$work/second.log" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmp "$pack" "build-release-check/seedsprout-$version.zip" ||
  fail "two builds gave different packs"
((failures)) || echo "ok: two builds, the same $(stat -c %s "$pack") bytes"

# What is in it, in order, with the modes unzip restores.
unzip -Z -l "$pack" >"$work/list"
names=$(unzip -Z1 "$pack" | tr '\n' ' ')
case $names in
  "seedsprout.nfo file_id.diz seedsprout-64k "*"seedsprout.png README.md ") ;;
  *) fail "the pack holds: $names" ;;
esac
for program in seedsprout-64k SEEDSPRT.EXE seedsprout.exe; do
  grep -q " $program\$" "$work/list" || continue
  grep -qE "^-rwxr-xr-x .* $program\$" "$work/list" || fail "$program is not executable once unpacked"
done
times=$(unzip -Z -T "$pack" | awk '/^[-d]/ { print $7 }' | sort -u)
# (A zip keeps the time to two seconds.)
commit=$(git log -1 --format=%ct)
expected=$(TZ=UTC date -d "@$((commit - commit % 2))" +%Y%m%d.%H%M%S)
[[ $times == "$expected" ]] || fail "entry times '$times', not the last commit's $expected"

mkdir "$work/unpacked"
unzip -q "$pack" -d "$work/unpacked"
cmp "$work/unpacked/seedsprout-64k" build-tiny/seedsprout-64k || fail "the 64 KB program differs from the build's"
cmp "$work/unpacked/README.md" README.md || fail "the README differs"
[[ -x $work/unpacked/seedsprout-64k ]] || fail "seedsprout-64k does not run once unpacked"

# text FILE COLUMNS LINES: ASCII, every line ending in CR LF, no longer than that.
text() {
  local file=$work/unpacked/$1 columns=$2 lines=$3
  LC_ALL=C grep -q '[^[:print:][:space:]]' "$file" && fail "$1 is not plain ASCII"
  [[ $(grep -c $'\r$' "$file") == $(wc -l <"$file") ]] || fail "$1 has lines without CR LF"
  local widest
  widest=$(tr -d '\r' <"$file" | awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }')
  ((widest <= columns)) || fail "$1 is $widest columns wide (at most $columns)"
  (($(wc -l <"$file") <= lines)) || fail "$1 has $(wc -l <"$file") lines (at most $lines)"
}
text seedsprout.nfo 80 1000
text file_id.diz 45 10
grouped=$(stat -c %s build-tiny/seedsprout-64k | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta')
grep -q "seedsprout-64k, $grouped bytes" \
  "$work/unpacked/seedsprout.nfo" || fail "the .nfo does not give the 64 KB program's size"
for credit in "Coding .* Radix" "Music .* Bloom"; do
  grep -q "$credit" "$work/unpacked/seedsprout.nfo" || fail "the .nfo lacks '$credit'"
done

# The screenshot: a PNG of 1600 x 1200.
size=$(od -An -t u1 -j 16 -N 8 "$work/unpacked/seedsprout.png" |
  awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 "x" $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
[[ $(head -c 8 "$work/unpacked/seedsprout.png" | od -An -t x1 | tr -d ' ') == 89504e470d0a1a0a ]] ||
  fail "seedsprout.png is not a PNG"
[[ $size == 1600x1200 ]] || fail "seedsprout.png is $size"

((failures == 0)) || { echo "$failures failure(s)" >&2; exit 1; }
echo "release pack: all checks passed"
cat "$work/list"
