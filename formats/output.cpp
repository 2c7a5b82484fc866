#include "formats/output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

namespace output {

namespace {

// --- Temporary files removed on a signal -----------------------------------
//
// The list is changed only with the signals blocked, so the handler always
// sees it whole; the handler only calls unlink, which is safe there.

struct Temporary {
  char* path;
  Temporary* next;
  bool folder = false;  // removed by rmdir, once the files in it are gone
};

Temporary* temporaries = nullptr;

// The processes (a negative number: a process group) the tool started that
// must not outlive it, killed before the temporaries go so that none of
// them writes a file again.
struct Child {
  pid_t pid;
  Child* next;
};

Child* children = nullptr;
bool xfszIgnoredHere = false;
// SIGABRT too: a tool that fails an assertion or an uncaught exception
// leaves no temporary either; and every other signal whose ordinary end is
// to end the process: the CPU-time limit (SIGXCPU), an alarm, the two user
// signals.
constexpr int CleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                  SIGABRT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};

void RemoveTemporariesAndDie(int signal) {
  for (Child* c = children; c; c = c->next) ::kill(c->pid, SIGKILL);
  for (Child* c = children; c; c = c->next) {
    while (::waitpid(c->pid < 0 ? -c->pid : c->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Newest first: a folder's files were registered after the folder.
  for (Temporary* t = temporaries; t; t = t->next) t->folder ? ::rmdir(t->path) : ::unlink(t->path);
  if (signal == SIGXCPU) {
    // Only the calls a signal handler may make.
    const char* name = program_invocation_short_name;
    static const char says[] = ": the CPU-time limit (ulimit -t) is reached\n";
    if (::write(STDERR_FILENO, name, std::strlen(name)) >= 0) (void)!::write(STDERR_FILENO, says, sizeof says - 1);
  }
  // Then the signal's ordinary end, so that whoever started the tool sees
  // it killed by the signal.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

sigset_t CleanupSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : CleanupSignals) sigaddset(&set, s);
  return set;
}

// An exception nothing caught is a fault of the tool: one line that says
// what it was, then the abort (which removes the temporaries).
[[noreturn]] void OnTerminate() {
  const char* what = "an unknown exception";
  std::string text;
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      text = x.what();
      what = text.c_str();
    } catch (...) {
    }
  } else {
    what = "no exception";
  }
  std::fprintf(stderr, "%s: internal error: %s\n", program_invocation_short_name, what);
  std::abort();
}

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::set_terminate(OnTerminate);
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndDie;
  action.sa_mask = CleanupSet();
  for (int s : CleanupSignals) {
    struct sigaction old {};
    // A signal the tool was started ignoring (nohup) stays ignored, and
    // one the program handles itself is left to it.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) {
      sigaction(s, &action, nullptr);
    }
  }
  // The CPU-time limit: the system sends SIGXCPU at the soft limit, but
  // at the hard one SIGKILL, which leaves no chance to clean up (and
  // `ulimit -t` sets both to one value). So SIGXCPU comes a little before
  // the hard limit too, from a timer on this process' CPU time, early
  // enough that a slow clean-up (a loaded machine, a sanitizer build) still
  // ends before the hard limit.
  rlimit cpu{};
  if (::getrlimit(RLIMIT_CPU, &cpu) == 0 && cpu.rlim_max != RLIM_INFINITY) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGXCPU;
    timer_t timer;
    if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) == 0) {
      const long long limit = static_cast<long long>(cpu.rlim_max) * 1'000'000'000;
      const long long due = std::max(1LL, limit - std::min(limit / 4, 500'000'000LL));
      itimerspec at{};
      at.it_value.tv_sec = static_cast<time_t>(due / 1'000'000'000);
      at.it_value.tv_nsec = static_cast<long>(due % 1'000'000'000);
      ::timer_settime(timer, TIMER_ABSTIME, &at, nullptr);
    }
  }
  // A write beyond the file-size limit (ulimit -f) fails as a full disk
  // does, with EFBIG, and is reported as any failed write, rather than
  // ending the tool by SIGXFSZ in the middle of it. Programs the tool
  // starts get the ordinary disposition back (see RestoreChildSignals).
  struct sigaction old {};
  if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) {
    std::signal(SIGXFSZ, SIG_IGN);
    xfszIgnoredHere = true;
  }
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t set = CleanupSet();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void Register(const std::string& path, bool folder = false) {
  InstallHandlers();
  auto* t = new Temporary{::strdup(path.c_str()), nullptr, folder};
  SignalsBlocked blocked;
  t->next = temporaries;
  temporaries = t;
}

void Unregister(const std::string& path) {
  Temporary* found = nullptr;
  {
    SignalsBlocked blocked;
    for (Temporary** p = &temporaries; *p; p = &(*p)->next) {
      if (path == (*p)->path) {
        found = *p;
        *p = found->next;
        break;
      }
    }
  }
  if (found) {
    std::free(found->path);
    delete found;
  }
}

// --- What a name is --------------------------------------------------------

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Kind { StandardOutput, Direct, File };

struct Resolved {
  Kind kind = Kind::File;
  std::string target;   // where the data ends up
  bool exists = false;  // for files: whether the target is there already
  struct stat st {};    // the target's, when it exists
};

std::string Reason(int error) { return std::strerror(error); }

// Replaces at, a symbolic link, with the name it points to (relative to
// the link's own directory); false with the reason when it cannot be read.
bool StepThroughLink(std::string& at, std::string& why) {
  std::string link(PATH_MAX, '\0');
  const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
  if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
    why = n < 0 ? Reason(errno) : Reason(ENAMETOOLONG);
    return false;
  }
  link.resize(static_cast<std::size_t>(n));
  at = link[0] == '/' ? link : DirectoryOf(at) + "/" + link;
  return true;
}

// Whether a link on the way from path to the file is another user's in a
// directory everyone may write to and only the sticky bit guards (/tmp):
// anyone can leave a link there, so following it would let them choose
// what the tool overwrites. The rule is the system's own for such links
// (fs.protected_symlinks), kept here where the system does not enforce it:
// a link there is followed only when it is the user's, or the directory
// owner's.
bool ForeignLinkOnTheWay(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat ls {
    }, dir{};
    if (::lstat(at.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) return false;
    if (::stat(DirectoryOf(at).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) &&
        ls.st_uid != ::geteuid() && ls.st_uid != dir.st_uid) {
      return true;
    }
    // A link that cannot be read is reported when the name is resolved.
    std::string ignored;
    if (!StepThroughLink(at, ignored)) return false;
  }
  return false;
}

// The standard output ("-") is written where it is, whatever it is, so
// long as it is open.
bool ResolveStandardOutput(const std::string& path, Resolved& r, std::string& why) {
  r.kind = Kind::StandardOutput;
  r.target = path;
  if (::fstat(STDOUT_FILENO, &r.st) != 0) {
    why = "standard output is closed";
    return false;
  }
  r.exists = true;
  return true;
}

enum class Classified { Failed, Done, FollowLinks };

// What the name leads to, seen through every link: what can never take
// output fails, anything but a file (FIFO, device, socket) is written
// directly, and a file or a new name is left to the links to settle.
Classified ClassifyTarget(const std::string& path, Resolved& r, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Classified::FollowLinks;
    why = Reason(errno);
    return Classified::Failed;
  }
  if (S_ISDIR(st.st_mode)) {
    why = "it is a directory";
    return Classified::Failed;
  }
  if (S_ISBLK(st.st_mode)) {
    why = "it is a block device";
    return Classified::Failed;
  }
  if (S_ISREG(st.st_mode)) return Classified::FollowLinks;
  // Opened by the name given, which the system follows to the FIFO,
  // device or socket (also through /proc/self/fd links, whose text
  // is no path).
  r.kind = Kind::Direct;
  r.target = path;
  r.st = st;
  r.exists = true;
  return Classified::Done;
}

// A name that is not there yet is created, so its directory must be.
bool CheckNewName(const std::string& at, Resolved& r, std::string& why) {
  struct stat dir {};
  if (::stat(DirectoryOf(at).c_str(), &dir) != 0) {
    why = Reason(errno);
    return false;
  }
  if (!S_ISDIR(dir.st_mode)) {
    why = Reason(ENOTDIR);
    return false;
  }
  r.target = at;
  return true;
}

// A file, or a new name: follows the links to the name that is replaced
// or created.
bool FollowToFile(const std::string& path, Resolved& r, std::string& why) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat ls {};
    if (::lstat(at.c_str(), &ls) != 0) {
      if (errno != ENOENT) {
        why = Reason(errno);
        return false;
      }
      return CheckNewName(at, r, why);
    }
    if (!S_ISLNK(ls.st_mode)) {
      if (!S_ISREG(ls.st_mode)) {
        why = "the link leads to something that is not a file";
        return false;
      }
      r.target = at;
      r.exists = true;
      r.st = ls;
      return true;
    }
    if (hops >= 40) {
      why = Reason(ELOOP);
      return false;
    }
    if (!StepThroughLink(at, why)) return false;
  }
}

// Decides what the output named path is; false with the reason.
bool Resolve(const std::string& path, Resolved& r, std::string& why) {
  r = Resolved{};
  if (path == "-") return ResolveStandardOutput(path, r, why);
  if (path.empty()) {
    why = Reason(ENOENT);
    return false;
  }
  if (ForeignLinkOnTheWay(path)) {
    why = "a link on the way is another user's, in a directory anyone can write to";
    return false;
  }
  switch (ClassifyTarget(path, r, why)) {
    case Classified::Failed: return false;
    case Classified::Done: return true;
    case Classified::FollowLinks: break;
  }
  return FollowToFile(path, r, why);
}

// The name of a temporary file beside target, no longer than the system
// allows a name to be, however long the target's name already is.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::string suffix = ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  std::string base = BaseOf(target);
  constexpr std::size_t Limit = NAME_MAX;
  if (base.size() + suffix.size() > Limit) base.resize(Limit - suffix.size());
  const std::string directory = DirectoryOf(target);
  return (target.find('/') == std::string::npos ? "" : directory + "/") + base + suffix;
}

int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// --- OutputFile ------------------------------------------------------------

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(const std::string& why, std::string& error) {
  error = "cannot write " + Name() + ": " + why;
  return false;
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  InstallHandlers();
  Discard();
  path_ = path;
  failed_ = finished_ = false;
  writeErrno_ = 0;
  Resolved r;
  std::string why;
  if (!Resolve(path, r, why)) return Fail(why, error);
  target_ = r.target;
  switch (r.kind) {
    case Kind::StandardOutput:
      stream_ = stdout;
      standardOutput_ = direct_ = true;
      seekable_ = false;
      return true;
    case Kind::Direct: {
      const int fd = AboveStandardDescriptors(
          S_ISSOCK(r.st.st_mode) ? ConnectSocket(r.target) : ::open(r.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
      if (fd < 0) return Fail(Reason(errno), error);
      stream_ = ::fdopen(fd, "wb");
      if (!stream_) {
        ::close(fd);
        return Fail(Reason(errno), error);
      }
      direct_ = true;
      seekable_ = false;
      return true;
    }
    case Kind::File: break;
  }
  const std::string temporary = TemporaryName(target_);
  // Registered before it exists, so that no moment is left in which a
  // signal would leave it behind.
  Register(temporary);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    fd = AboveStandardDescriptors(fd);
    if (fd < 0) {
      const int saved = errno;
      ::unlink(temporary.c_str());
      errno = saved;
    }
  }
  if (fd < 0) {
    const int saved = errno;
    Unregister(temporary);
    return Fail(Reason(saved), error);
  }
  temporary_ = temporary;
  // A replaced file keeps its permissions.
  if (r.exists) (void)::fchmod(fd, r.st.st_mode & 07777);
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    const int saved = errno;
    ::close(fd);
    Discard();
    return Fail(Reason(saved), error);
  }
  direct_ = false;
  seekable_ = true;
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (!stream_ || failed_) return false;
  if (size > 0 && std::fwrite(data, 1, size, stream_) != size) {
    writeErrno_ = errno;
    failed_ = true;
  }
  return !failed_;
}

bool OutputFile::Finish(std::string& error) {
  if (finished_) return true;
  if (!stream_) return Fail("it was not opened", error);
  errno = 0;
  bool ok = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
  int reason = failed_ ? writeErrno_ : errno;
  if (ok && !direct_ && ::fsync(::fileno(stream_)) != 0) {
    ok = false;
    reason = errno;
  }
  if (standardOutput_) {
    stream_ = nullptr;
  } else {
    errno = 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (ok && !closed) {
      ok = false;
      reason = errno;
    }
  }
  if (!ok) {
    Discard();
    return Fail(Reason(reason != 0 ? reason : EIO), error);
  }
  finished_ = true;
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (!Finish(error)) return false;
  finished_ = false;
  standardOutput_ = false;
  if (direct_) {
    direct_ = false;
    return true;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int reason = errno;
    Discard();
    return Fail(Reason(reason), error);
  }
  Unregister(temporary_);
  temporary_.clear();
  // The new name on disk too.
  const int dir = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

void OutputFile::Discard() {
  if (stream_ && !standardOutput_) std::fclose(stream_);
  stream_ = nullptr;
  standardOutput_ = direct_ = finished_ = false;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    Unregister(temporary_);
    temporary_.clear();
  }
}

// --- Distinct files --------------------------------------------------------

namespace {

struct Identity {
  bool known = false;
  bool exists = false;
  bool characterDevice = false;
  bool standardOutput = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string newName;  // the directory's resolved path and the name, for a file still to come
};

Identity OutputIdentity(const std::string& path) {
  Identity id;
  Resolved r;
  std::string why;
  if (!Resolve(path, r, why)) return id;  // Open reports it
  id.known = true;
  if (r.kind == Kind::File && !r.exists) {
    char* directory = ::realpath(DirectoryOf(r.target).c_str(), nullptr);
    if (!directory) {
      id.known = false;
      return id;
    }
    id.newName = std::string(directory) + "/" + BaseOf(r.target);
    std::free(directory);
    return id;
  }
  id.exists = true;
  id.dev = r.st.st_dev;
  id.ino = r.st.st_ino;
  id.characterDevice = S_ISCHR(r.st.st_mode);
  id.standardOutput = r.kind == Kind::StandardOutput;
  return id;
}

bool Same(const Identity& a, const Identity& b) {
  // Standard output named twice mixes two outputs, whatever it is (a
  // terminal too).
  if (a.standardOutput && b.standardOutput) return true;
  if (!a.known || !b.known || a.characterDevice || b.characterDevice) return false;
  if (a.exists != b.exists) return false;
  return a.exists ? a.dev == b.dev && a.ino == b.ino : a.newName == b.newName;
}

std::string Describe(const NamedFile& f) { return f.what.empty() ? f.path : f.what + " " + f.path; }

}  // namespace

bool CheckDistinct(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs, std::string& error) {
  std::vector<Identity> ids;
  for (const NamedFile& o : outputs) ids.push_back(OutputIdentity(o.path));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (Same(ids[i], ids[j])) {
        error = Describe(outputs[i]) + " and " + Describe(outputs[j]) + " are the same file";
        return false;
      }
    }
  }
  for (const NamedFile& in : inputs) {
    struct stat st {};
    if (::stat(in.path.c_str(), &st) != 0) continue;  // reading it will say why
    Identity input;
    input.known = input.exists = true;
    input.dev = st.st_dev;
    input.ino = st.st_ino;
    input.characterDevice = S_ISCHR(st.st_mode);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (Same(ids[i], input)) {
        error = Describe(outputs[i]) + " would overwrite " + Describe(in);
        return false;
      }
    }
  }
  return true;
}

void RegisterTemporary(const std::string& path, bool folder) { Register(path, folder); }

void UnregisterTemporary(const std::string& path) { Unregister(path); }

void RegisterChild(pid_t pid) {
  InstallHandlers();
  auto* c = new Child{pid, nullptr};
  SignalsBlocked blocked;
  c->next = children;
  children = c;
}

void UnregisterChild(pid_t pid) {
  Child* found = nullptr;
  {
    SignalsBlocked blocked;
    for (Child** p = &children; *p; p = &(*p)->next) {
      if ((*p)->pid == pid) {
        found = *p;
        *p = found->next;
        break;
      }
    }
  }
  delete found;
}

pid_t ForkWorker() {
  InstallHandlers();
  const pid_t parent = ::getpid();
  const SignalsBlocked blocked;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The parent's temporaries and other workers are the parent's to
    // clean up; this one and what it starts are killed as one group, and
    // die with the parent even when it is killed outright.
    temporaries = nullptr;
    children = nullptr;
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
  } else if (pid > 0) {
    ::setpgid(pid, pid);  // both sides, so that neither has to wait for the other
    auto* c = new Child{-pid, children};
    children = c;
  }
  return pid;
}

void ChildSignalDefaults(sigset_t& set) {
  sigemptyset(&set);
  if (xfszIgnoredHere) sigaddset(&set, SIGXFSZ);
}

int FinishStandardOutput(const char* program, int code) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int reason = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(reason));
    return ToolError;
  }
  return code;
}

}  // namespace output
