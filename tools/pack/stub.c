/* The front of build-tiny/seedsprout-64k: a small program that carries the
 * show's program behind its own bytes as an xz stream and turns into it.
 *
 * The file ends with a trailer of two little-endian 32-bit numbers: where
 * the stream starts and how long the unpacked program is. The stub reads
 * its own file, unpacks the program into an anonymous in-memory file and
 * executes that in place of itself: the show runs in this very process,
 * with its arguments, environment, signals and exit code, and nothing is
 * ever written to a disk.
 *
 * Where the kernel refuses to execute in-memory files (a hardened system
 * can forbid it), the program goes to a private file instead, mode 0700,
 * and is executed from there: under $XDG_RUNTIME_DIR, $TMPDIR, /tmp,
 * /dev/shm or /var/tmp, the first that takes the file and lets it run (any
 * of them may be mounted noexec), else in the directory this file itself
 * was started from. A directory another user could rename or replace
 * entries in is never used: it must belong to this user or root, and be
 * sticky if others may write to it. What runs is the file this process
 * wrote, through its descriptor, never whatever its name leads to by then.
 * A detached remover process deletes the file the moment the execution has
 * begun (the running program no longer needs its name), or as soon as this
 * process ends some other way, so the file outlives neither a crash nor an
 * interruption. Setting SEEDSPROUT_UNPACK_TO_FILE takes that way on any
 * system, so that it can be tried.
 *
 * Every failure is one line on standard error and exit code 127.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <lzma.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

extern char** environ;

/* One line on standard error: "seedsprout-64k: what: reason" (what in two
 * parts, the second often empty), the reason left out where error is 0. */
static int Say(const char* what, const char* more, int error) {
  const char* parts[] = {"seedsprout-64k: ", what, more, error ? ": " : "", error ? strerror(error) : "", "\n"};
  for (size_t i = 0; i < sizeof parts / sizeof *parts; ++i) {
    if (write(2, parts[i], strlen(parts[i])) < 0) break;
  }
  return 127;
}

/* 0, or the errno of the failed write. */
static int WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

static uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Reads the whole of this program's own file. */
static uint8_t* ReadSelf(size_t* size) {
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return NULL;
  uint8_t* data = fstat(fd, &st) == 0 ? malloc((size_t)st.st_size + 1) : NULL;
  size_t got = 0;
  while (data && got < (size_t)st.st_size) {
    const ssize_t n = read(fd, data + got, (size_t)st.st_size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      free(data);
      data = NULL;
      break;
    }
    got += (size_t)n;
  }
  const int error = errno;
  close(fd);
  errno = error;
  *size = got;
  return data;
}

/* The file-size limit the show was started with. The program is written
 * whole before it runs; where the soft limit is below its size but the
 * hard one allows it, the soft limit is raised for the writing and given
 * back to the show as it was. */
static struct rlimit startLimit;
static int limitRaised;

static void Execute(int fd, char** argv) {
  if (limitRaised) setrlimit(RLIMIT_FSIZE, &startLimit);
  fexecve(fd, argv, environ);
  const int error = errno;
  if (limitRaised) {
    const struct rlimit raised = {startLimit.rlim_max, startLimit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &raised);
  }
  errno = error;
}

/* Starts the detached remover that deletes the file named on `gate` (in
 * the directory `dir`) once the other end of `gate` is closed everywhere:
 * by the execution of the program (that end is close-on-exec) or by the
 * end of this process, however it ends. It starts before the file exists,
 * so that it never holds the file open (a program open for writing cannot
 * be executed). */
static int StartRemover(int gate[2], int dir) {
  const pid_t child = fork();
  if (child < 0) return errno;
  if (child == 0) {
    close(gate[1]);
    if (fork() == 0) {
      /* Out of the terminal's process group, so that a Ctrl-C meant for
       * the show does not stop the clean-up, and off its output. */
      setsid();
      const int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
      static char name[256];
      size_t got = 0;
      for (;;) {
        const ssize_t n = read(gate[0], name + got, sizeof name - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
      }
      if (got > 0 && name[got - 1] == 0) unlinkat(dir, name, 0);
    }
    _exit(0);
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

/* Whether only this user (and root) can add, rename or remove entries in
 * the directory: it belongs to one of them, and if its group or others
 * may write to it, it is sticky (then each user can only move their own
 * files, and the owner of the directory any). */
static int Private(const struct stat* st) {
  return (st->st_uid == geteuid() || st->st_uid == 0) && (!(st->st_mode & 022) || (st->st_mode & S_ISVTX));
}

/* A reason of its own: the directory is not private. */
#define NOT_PRIVATE (-1)

/* Writes the program to a private file in `dir` and executes it; returns
 * only if that failed, with the file removed and the reason: an errno, or
 * NOT_PRIVATE. */
static int RunFromFileIn(const char* dir, const uint8_t* program, size_t size, char** argv) {
  const int at = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return errno;
  struct stat st;
  int reason = fstat(at, &st) != 0 ? errno : Private(&st) ? 0 : NOT_PRIVATE;

  /* The remover learns the file's name the moment it exists; until then
   * the usual signals wait, so that nothing but SIGKILL comes between the
   * two. A socket rather than a pipe: a remover that is gone makes the
   * sending fail instead of killing this process with SIGPIPE. */
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGQUIT);
  sigprocmask(SIG_BLOCK, &held, &before);
  int gate[2] = {-1, -1};
  if (reason == 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) reason = errno;
  if (reason == 0 && (reason = StartRemover(gate, at)) == 0) {
    /* From here the remover holds its end, and this process only its
     * own. */
    close(gate[0]);
    gate[0] = -1;
    /* No other user can add names here, so the name needs no secret:
     * one of this process, the next one where it is taken. */
    static char name[] = "seedsprout-XXXXXXXX";
    int fd = -1;
    for (uint64_t attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      uint64_t mixed = ((uint64_t)getpid() << 8 | attempt) * 0x9E3779B97F4A7C15u;
      for (int i = 0; i < 8; ++i, mixed >>= 5) name[11 + i] = "abcdefghijklmnopqrstuvwxyz012345"[mixed & 31];
      fd = openat(at, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
      if (fd < 0 && errno != EEXIST) break;
    }
    reason = fd < 0 ? errno : 0;
    if (fd >= 0) {
      const ssize_t sent = send(gate[1], name, sizeof name, MSG_NOSIGNAL);
      reason = sent == (ssize_t)sizeof name ? 0 : sent < 0 ? errno : EIO;
      sigprocmask(SIG_SETMASK, &before, NULL);
      if (reason == 0) reason = WriteAll(fd, program, size);
      if (reason == 0 && fchmod(fd, 0700) != 0) reason = errno;
      /* The file is executed through a descriptor of its own, opened for
       * reading only (one open for writing cannot be executed): the file
       * written here, reopened through the descriptor it was written
       * through, or where /proc is not there, by its name and checked by
       * its identity. */
      static char self[32] = "/proc/self/fd/";
      char* digit = self + 14;
      for (int n = fd, scale = 1000000000; scale > 0; scale /= 10) {
        if (n >= scale || scale == 1 || digit > self + 14) *digit++ = (char)('0' + n / scale % 10);
      }
      *digit = 0;
      int exe = -1;
      if (reason == 0 && (exe = open(self, O_RDONLY | O_CLOEXEC)) < 0 &&
          (exe = openat(at, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) < 0) {
        reason = errno;
      }
      struct stat written, opened;
      if (reason == 0 && (fstat(fd, &written) != 0 || fstat(exe, &opened) != 0 || written.st_dev != opened.st_dev ||
                          written.st_ino != opened.st_ino)) {
        reason = EEXIST;
      }
      if (close(fd) != 0 && reason == 0) reason = errno;
      if (reason == 0) {
        Execute(exe, argv);
        /* Not executable here (a file system mounted noexec): the file
         * goes once the gate is closed, right below. */
        reason = errno;
      }
      if (exe >= 0) close(exe);
      if (sent != (ssize_t)sizeof name) unlinkat(at, name, 0);
    }
  }
  sigprocmask(SIG_SETMASK, &before, NULL);
  if (gate[0] >= 0) close(gate[0]);
  if (gate[1] >= 0) close(gate[1]);
  close(at);
  return reason;
}

/* Whether a reason only says that this place does not do (cannot be
 * written or executed in), rather than what stops every place. */
static int PlaceReason(int reason) {
  return reason == NOT_PRIVATE || reason == EACCES || reason == EPERM || reason == ENOENT || reason == ENOTDIR ||
         reason == EROFS;
}

static int RunFromFile(const uint8_t* program, size_t size, char** argv) {
  /* The usual places for a user's temporary files, then the directory this
   * file was started from, where running programs evidently is allowed. */
  static char own[4096];
  const char* dirs[] = {getenv("XDG_RUNTIME_DIR"), getenv("TMPDIR"), "/tmp", "/dev/shm", "/var/tmp", NULL};
  const ssize_t n = readlink("/proc/self/exe", own, sizeof own - 1);
  own[n > 0 ? n : 0] = 0;
  char* slash = strrchr(own, '/');
  if (slash) {
    *slash = 0;
    dirs[5] = slash == own ? "/" : own;
  }
  /* The reason told is the first that stops more than one place (too many
   * open files, a full disk), else that a place was not private, else
   * that none could be written or executed in. */
  int told = 0;
  const char* shared = NULL;
  for (size_t i = 0; i < sizeof dirs / sizeof *dirs; ++i) {
    if (!dirs[i] || !*dirs[i]) continue;
    const int reason = RunFromFileIn(dirs[i], program, size, argv);
    if (reason == NOT_PRIVATE && !shared) shared = dirs[i];
    if (told == 0 || (PlaceReason(told) && !PlaceReason(reason))) told = reason;
  }
  if (!PlaceReason(told)) return Say("no place to run the show from", "", told);
  if (shared) {
    return Say("no place to run the show from: other users can change the files in ", shared, 0);
  }
  return Say("no place to run the show from", "", EACCES);
}

int main(int argc, char** argv) {
  (void)argc;
  /* A standard descriptor that was closed is opened on /dev/null, so that
   * nothing opened here takes its number (the show's output would go into
   * it, or the remover's redirection over it). */
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) return 127;
  }
  size_t fileSize;
  uint8_t* file = ReadSelf(&fileSize);
  if (!file) return Say("cannot read its own file", "", errno);
  const uint32_t start = fileSize < 8 ? 0 : Le32(file + fileSize - 8);
  const uint32_t size = fileSize < 8 ? 0 : Le32(file + fileSize - 4);
  if (fileSize < 8 || start >= fileSize - 8 || size == 0) return Say("no packed program", "", EINVAL);

  uint8_t* program = malloc(size);
  if (!program) return Say("cannot unpack the show", "", ENOMEM);
  uint64_t memoryLimit = UINT64_MAX;
  size_t in = 0, out = 0;
  const lzma_ret unpacked = lzma_stream_buffer_decode(&memoryLimit, LZMA_CONCATENATED, NULL, file + start, &in,
                                                      fileSize - 8 - start, program, &out, size);
  if (unpacked == LZMA_MEM_ERROR) return Say("cannot unpack the show", "", ENOMEM);
  if (unpacked != LZMA_OK || out != size) return Say("the packed program is damaged", "", 0);
  free(file);

  if (getrlimit(RLIMIT_FSIZE, &startLimit) == 0 && startLimit.rlim_cur < size) {
    if (startLimit.rlim_max < size)
      return Say("cannot unpack the show: it is larger than the file-size limit", "", EFBIG);
    const struct rlimit raised = {startLimit.rlim_max, startLimit.rlim_max};
    limitRaised = setrlimit(RLIMIT_FSIZE, &raised) == 0;
  }

  if (!getenv("SEEDSPROUT_UNPACK_TO_FILE")) {
    /* Kernels that know MFD_EXEC may make in-memory files non-executable
     * unless it is asked for; older ones reject the flag. */
    int fd = memfd_create("seedsprout", MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = memfd_create("seedsprout", MFD_CLOEXEC);
    if (fd >= 0) {
      if (WriteAll(fd, program, size) == 0) Execute(fd, argv);
      close(fd);
    }
  }
  return RunFromFile(program, size, argv);
}
