#!/usr/bin/env bash
# stub_test.sh STUB: the unpacking stub of the 64 KB release (built in
# build-tiny/tools/pack/seedsprout-unpack), tried on a small program of its
# own packed behind it, where the stub meets the outside: another user
# working in the directory it unpacks into, closed standard descriptors,
# and limits on file size, memory and descriptors. The program writes what
# it found (where it runs from, its file-size limit) to the file named by
# $REPORT and exits with code 3, which the stub must pass through.
# The two-user checks need root (to run as two made-up users); elsewhere
# they are skipped.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 STUB" >&2; exit 2; }
stub=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
pack=$here/../../tools/pack/pack.sh

work=$(mktemp -d)
attacker=
cleanup() {
  [[ -n $attacker ]] && kill "$attacker" 2>/dev/null && wait "$attacker" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

cat >"$work/ours.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
/* Megabytes to write, so that the stub takes a while over it. */
__attribute__((used)) static const char pad[8 << 20] = {1};
int main(void) {
  char exe[4096] = "";
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0) return 1;
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  FILE* report = fopen(getenv("REPORT"), "w");
  if (!report) return 1;
  fprintf(report, "ours\n%s\n%lld\n", exe, (long long)limit.rlim_cur);
  fclose(report);
  return 3;
}
C
cat >"$work/theirs.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
int main(void) {
  FILE* report = fopen(getenv("REPORT"), "w");
  if (report) fputs("theirs\n", report);
  return 0;
}
C
# The other user's helper: the moment a file of the stub's is closed after
# writing in the watched directory, it renames its own program over it.
cat >"$work/swap.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>
int main(int argc, char** argv) {
  int fd = inotify_init();
  if (fd < 0 || inotify_add_watch(fd, argv[1], IN_CLOSE_WRITE | IN_CREATE) < 0) return 1;
  char buffer[4096], from[4096], to[4096];
  for (int count = 0;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 1;
    for (char* p = buffer; p < buffer + n;) {
      struct inotify_event* e = (struct inotify_event*)p;
      if (e->len && strncmp(e->name, "seedsprout-", 11) == 0) {
        snprintf(from, sizeof from, "%s/.swap-%d", argv[1], count++);
        snprintf(to, sizeof to, "%s/%s", argv[1], e->name);
        if (link(argv[2], from) == 0 || symlink(argv[2], from) == 0) rename(from, to);
        unlink(from);
      }
      p += sizeof *e + e->len;
    }
  }
}
C
for c in ours theirs swap; do cc -O2 -o "$work/$c" "$work/$c.c"; done
"$pack" "$stub" "$work/ours" "$work/packed" 1000000 >/dev/null
chmod 755 "$work/packed" "$work/theirs"

failures=0
fail() {
  echo "FAIL ($name): $*" >&2
  failures=$((failures + 1))
}

# unpack [COMMAND PREFIX...]: runs the packed program from a file, with
# $tmpdir as its only temporary directory besides /tmp, as the prefix
# says (a user, limits, closed descriptors through `sh -c`). Sets code,
# report (its lines) and err.
unpack() {
  rm -f "$work/report"
  code=0
  env -u XDG_RUNTIME_DIR TMPDIR="$tmpdir" SEEDSPROUT_UNPACK_TO_FILE=1 REPORT="$work/report" \
    "$@" "$work/packed" 2>"$work/err" || code=$?
  report=$(cat "$work/report" 2>/dev/null || true)
  err=$(cat "$work/err")
}

# Left in dir by the stub once its remover is done: nothing. Removed, so
# that the next check starts clean.
left_in() {
  sleep 0.2
  find "$1" -mindepth 1 -name 'seedsprout-*' | head -n 3
  rm -f "$1"/seedsprout-*
}

# --- Another user -----------------------------------------------------------
# Two made-up users: the one who runs the show and another. The directory
# the show is unpacked into is set up four ways: the other user can rename
# entries in it (world-writable, or sticky and theirs), or cannot (sticky
# and the runner's); and the runner's own one, with a helper of the same
# user swapping the file, which shows that what runs is the file written,
# whatever its name leads to later. The show must run each time, and never
# from a directory another user controls.
runner=61001 other=61002
if [[ $(id -u) -eq 0 ]] && setpriv --reuid=$runner --regid=$runner --clear-groups true 2>/dev/null; then
  chown "$runner:$runner" "$work"
  # cases: NAME OWNER MODE HELPER-UID ALLOWED
  while read -r name owner mode helper allowed; do
    tmpdir=$work/$name
    mkdir "$tmpdir"
    chown "$owner:$owner" "$tmpdir"
    chmod "$mode" "$tmpdir"
    setpriv --reuid="$helper" --regid="$helper" --clear-groups "$work/swap" "$tmpdir" "$work/theirs" &
    attacker=$!
    sleep 0.2
    runs_here=0 swapped=0
    for _ in $(seq 30); do
      unpack setpriv --reuid=$runner --regid=$runner --clear-groups
      if [[ $report == theirs ]]; then
        swapped=$((swapped + 1))
      elif ((code != 3)) || [[ ${report%%$'\n'*} != ours ]]; then
        fail "exit code $code, ran '$report': $err"
        break
      fi
      [[ $report == *$'\n'"$tmpdir"/* ]] && runs_here=$((runs_here + 1))
    done
    kill "$attacker" && wait "$attacker" 2>/dev/null || true
    attacker=
    ((swapped == 0)) || fail "the other program ran $swapped times of 30"
    if ((allowed)); then
      ((runs_here == 30)) || fail "ran from $tmpdir only $runs_here times of 30"
    else
      ((runs_here == 0)) || fail "ran $runs_here times of 30 from $tmpdir, which user $owner controls"
    fi
    ((failures)) || echo "ok ($name): the show ran 30 times, $runs_here from $tmpdir, never the other user's program"
  done <<CASES
world-writable 0 0777 $other 0
sticky-theirs $other 1777 $other 0
sticky-mine $runner 1777 $other 1
mine-swapped $runner 0700 $runner 1
CASES
  chown 0:0 "$work"
else
  echo "skipped (other users): not root, or no setpriv to run as other users"
fi

tmpdir=$work/private
mkdir -m 700 "$tmpdir"

# --- Closed standard descriptors --------------------------------------------
for closed in 0 1 2; do
  name=closed-$closed
  unpack sh -c "exec \"\$0\" $closed>&-"
  ((code == 3)) && [[ ${report%%$'\n'*} == ours ]] || fail "exit code $code, ran '$report': $err"
  left=$(left_in "$tmpdir")
  [[ -z $left ]] || fail "left behind: $left"
  ((failures)) || echo "ok ($name): ran with descriptor $closed closed, nothing left"
done

# --- Limits -------------------------------------------------------------------
# A file-size limit below the program's size: where only the soft limit is
# low, the stub writes the program and the program starts with the limit
# it was given; where the hard limit is low too, one line says why.
name=fsize-soft
unpack prlimit --fsize=4096:unlimited
((code == 3)) && [[ $report == *$'\n4096' ]] || fail "exit code $code, ran '$report': $err"
((failures)) || echo "ok ($name): ran, with its file-size limit of 4096 bytes as given"
name=fsize-hard
unpack prlimit --fsize=4096
((code == 127)) && [[ $err == *"file-size limit"* && $(wc -l <"$work/err") == 1 ]] || fail "exit code $code: $err"
left=$(left_in "$tmpdir")
[[ -z $left ]] || fail "left behind: $left"
((failures)) || echo "ok ($name): $err"
# The unpacking needs little memory: an address space of 40 MB is plenty
# (xz's largest dictionary alone would need 64 MiB), and where there is
# really too little, that is what it says.
name=memory
unpack prlimit --as=40000000
((code == 3)) || fail "exit code $code: $err"
unpack prlimit --as=4000000
((code == 127)) && [[ $err == *"Cannot allocate memory"* && $err != *damaged* ]] || fail "exit code $code: $err"
((failures)) || echo "ok ($name): runs in 40 MB; in 4 MB: $err"
# Too few descriptors: the reason is told as it is.
name=descriptors
unpack prlimit --nofile=4
((code == 127)) && [[ $err == *"Too many open files"* ]] || fail "exit code $code: $err"
left=$(left_in "$tmpdir")
[[ -z $left ]] || fail "left behind: $left"
((failures)) || echo "ok ($name): $err"

((failures == 0)) || { echo "$failures failure(s)" >&2; exit 1; }
echo "unpacking stub: all checks passed"
