/*
 * Runs a program with its output captured in memory, either as a shell command line or as a
 * spawned child with its own arguments, environment, signal time and timeout. For a child,
 * RunChild makes two pipes, Spawn starts the program on their writing ends, and Gather drains the
 * reading ends until both report their end. Only then is the child reaped and its status decoded.
 * The order matters: draining first keeps a child with much output from blocking on a full pipe,
 * and an unreaped pid cannot pass to another process while Gather may still signal it.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

std::string Shell(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// The test's own environment with the options' changes: "KEY=value" each.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c". An entry without '=' is
    // dropped.
    if (eq) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [key, value] : options.env) {
    if (value)
      env[key] = *value;
    else
      env.erase(key);
  }
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  return envStrings;
}

// The null-terminated list of pointers that exec takes.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  // The pointers lead into the strings themselves, so the vector passed in must outlive them and
  // stay unchanged.
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program with standard output and error on the two pipes'
// writing ends; an errno value when it could not be started.
int Spawn(const std::string& program, const ChildOptions& options, const int out[2], const int err[2], pid_t& pid) {
  std::vector<std::string> envStrings = ChildEnvironment(options);
  std::vector<std::string> args = {program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  const std::vector<char*> envp = Pointers(envStrings), argv = Pointers(args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.closeStdout) {
    // With no writing end left in the child, the parent reads end of file on this pipe and Gather
    // needs no special case.
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // The child starts with default signal handling, whatever the test runner ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

// Reads both pipes until the child has closed them, sending the signal
// the options ask for on time and killing the child at the timeout. The
// time the signal was sent, when it was.
std::optional<Clock::time_point> Gather(pid_t pid, int out, int err, const ChildOptions& options,
                                        Clock::time_point start, ChildResult& result) {
  std::optional<Clock::time_point> signalTime;
  bool killed = false;
  // Both pipes are polled together, since reading one to its end first could stall a child that is
  // filling the other.
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (options.signalAfter && !signalTime && elapsed >= *options.signalAfter) {
      kill(pid, options.signalNumber);
      signalTime = Clock::now();
    }
    if (!killed && elapsed >= options.timeout) {
      kill(pid, SIGKILL);
      killed = true;
    }
    // The 20 ms limit brings a silent child back to the time checks above, so a signal or kill
    // goes out at most about that much late.
    if (poll(fds, 2, 20) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too: a pipe whose writers are gone may report it without POLLIN, and the
      // read is what finds the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe stays in the array without waking
        // the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return signalTime;
}

}  // namespace

ChildResult RunChild(const std::string& program, const ChildOptions& options) {
  ChildResult result;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  pid_t pid;
  const auto start = Clock::now();
  const int spawned = Spawn(program, options, out, err, pid);
  // The parent's copies of the writing ends must go before Gather, or the pipes would never reach
  // end of file.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    // posix_spawn returns its error number, hence strerror on the result; exitCode stays -1 and
    // signal 0.
    result.err = std::string("cannot start ") + program + ": " + std::strerror(spawned);
    return result;
  }
  const std::optional<Clock::time_point> signalTime = Gather(pid, out[0], err[0], options, start, result);
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = Clock::now();
  result.seconds = std::chrono::duration<double>(end - start).count();
  if (signalTime) result.secondsAfterSignal = std::chrono::duration<double>(end - *signalTime).count();
  // An exit with 3 gives exitCode 3 and signal 0; a death by SIGKILL leaves exitCode at -1 and
  // sets signal to 9.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
