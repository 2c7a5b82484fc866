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
 * was started from. A detached remover process deletes the file the moment
 * the execution has begun (the running program no longer needs its name),
 * or as soon as this process ends some other way, so the file outlives
 * neither a crash nor an interruption. Setting SEEDSPROUT_UNPACK_TO_FILE
 * takes that way on any system, so that it can be tried.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <lzma.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

extern char** environ;

static int Fail(const char* what) {
  static const char name[] = "seedsprout-64k: ";
  if (write(2, name, sizeof name - 1) < 0) {
  }
  perror(what);
  return 127;
}

static int WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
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
  if (fd < 0 || fstat(fd, &st) != 0) return NULL;
  uint8_t* data = malloc((size_t)st.st_size);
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
  close(fd);
  *size = got;
  return data;
}

/* Starts the detached remover that deletes the file named on `gate` once
 * the write end of `gate` is closed everywhere: by the execution of the
 * program (the end is close-on-exec) or by the end of this process, however
 * it ends. It starts before the file exists, so that it never holds the
 * file open (a program open for writing cannot be executed). */
static int StartRemover(int gate[2]) {
  const pid_t child = fork();
  if (child < 0) {
    close(gate[0]);
    return -1;
  }
  if (child == 0) {
    close(gate[1]);
    if (fork() == 0) {
      /* Out of the terminal's process group, so that a Ctrl-C meant for
       * the show does not stop the clean-up, and off its output. */
      setsid();
      const int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
      static char path[4097];
      size_t got = 0;
      for (;;) {
        const ssize_t n = read(gate[0], path + got, sizeof path - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
      }
      if (got > 0 && path[got - 1] == 0) unlink(path);
    }
    _exit(0);
  }
  close(gate[0]);
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

/* Writes the program to a private file in `dir` and executes it; returns
 * only if that failed, with the file removed. */
static void RunFromFileIn(const char* dir, const uint8_t* program, size_t size, char** argv) {
  static char path[4096];
  const size_t length = strlen(dir);
  static const char name[] = "/seedsprout-XXXXXX";
  if (length == 0 || length + sizeof name > sizeof path) return;
  memcpy(path, dir, length);
  memcpy(path + length, name, sizeof name);

  /* The remover learns the file's name the moment it exists; until then
   * the usual signals wait, so that nothing but SIGKILL comes between the
   * two. */
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGQUIT);
  sigprocmask(SIG_BLOCK, &held, &before);
  int gate[2] = {-1, -1};
  if (pipe2(gate, O_CLOEXEC) == 0 && StartRemover(gate) == 0) {
    /* From here the remover holds the read end, and this process only the
     * write end. */
    const int fd = mkstemp(path);
    if (fd >= 0) {
      const int named = WriteAll(gate[1], (const uint8_t*)path, strlen(path) + 1);
      sigprocmask(SIG_SETMASK, &before, NULL);
      int written = named == 0 && WriteAll(fd, program, size) == 0 && fchmod(fd, 0700) == 0;
      /* The file must be closed before it can be executed. */
      written = close(fd) == 0 && written;
      if (written) execve(path, argv, environ);
      /* Not executable here (a file system mounted noexec), or not
       * written: the file goes once the gate is closed, right below. */
      if (named != 0) unlink(path);
    }
  }
  sigprocmask(SIG_SETMASK, &before, NULL);
  close(gate[1]);
}

static int RunFromFile(const uint8_t* program, size_t size, char** argv) {
  /* The usual places for a user's temporary files, then the directory this
   * file was started from, where running programs evidently is allowed. */
  const char* dirs[] = {getenv("XDG_RUNTIME_DIR"), getenv("TMPDIR"), "/tmp", "/dev/shm", "/var/tmp"};
  for (size_t i = 0; i < sizeof dirs / sizeof *dirs; ++i) {
    if (dirs[i]) RunFromFileIn(dirs[i], program, size, argv);
  }
  static char own[4096];
  const ssize_t n = readlink("/proc/self/exe", own, sizeof own - 1);
  if (n > 0) {
    own[n] = 0;
    char* slash = strrchr(own, '/');
    if (slash) {
      *slash = 0;
      RunFromFileIn(slash == own ? "/" : own, program, size, argv);
    }
  }
  errno = EACCES;
  return Fail("no place to run the show from");
}

int main(int argc, char** argv) {
  (void)argc;
  size_t fileSize;
  uint8_t* file = ReadSelf(&fileSize);
  if (!file) return Fail("cannot read its own file");
  if (fileSize < 8) return Fail("no packed program");
  const uint32_t start = Le32(file + fileSize - 8);
  const uint32_t size = Le32(file + fileSize - 4);
  if (start >= fileSize - 8 || size == 0) {
    errno = EINVAL;
    return Fail("no packed program");
  }

  uint8_t* program = malloc(size);
  if (!program) return Fail("out of memory");
  uint64_t memoryLimit = UINT64_MAX;
  size_t in = 0, out = 0;
  if (lzma_stream_buffer_decode(&memoryLimit, LZMA_CONCATENATED, NULL, file + start, &in, fileSize - 8 - start, program,
                                &out, size) != LZMA_OK ||
      out != size) {
    errno = EINVAL;
    return Fail("the packed program is damaged");
  }
  free(file);

  if (!getenv("SEEDSPROUT_UNPACK_TO_FILE")) {
    /* Kernels that know MFD_EXEC may make in-memory files non-executable
     * unless it is asked for; older ones reject the flag. */
    int fd = memfd_create("seedsprout", MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = memfd_create("seedsprout", MFD_CLOEXEC);
    if (fd >= 0) {
      if (WriteAll(fd, program, size) == 0) fexecve(fd, argv, environ);
      close(fd);
    }
  }
  return RunFromFile(program, size, argv);
}
