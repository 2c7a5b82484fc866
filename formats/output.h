// The files every tool writes, written one safe way.
//
// What happens depends on what the name is when the output is opened:
// - "-" is standard output, written as it comes;
// - a FIFO, a character device (a terminal, /dev/null) or a Unix socket
//   is written to directly: it is never replaced by a file;
// - a symbolic link is followed (through any chain of links) and what it
//   points to is the target, so the link stays a link; but a link of
//   another user's in a sticky directory anyone can write to (/tmp) is
//   refused, as the system's protected_symlinks rule does;
// - a regular file, or a name that does not exist yet, is written to a
//   temporary file in the same directory, flushed to disk and renamed
//   over the target by Commit; until then an existing file keeps its old
//   contents, and a run that fails or is interrupted (SIGINT, SIGTERM,
//   SIGHUP, SIGQUIT, SIGPIPE from a closed pipe, SIGXCPU from the CPU-time
//   limit, SIGALRM, SIGUSR1, SIGUSR2) or aborts (an uncaught exception,
//   said in one line) removes its temporary files; a write beyond the
//   file-size limit is a failed write ("File too large") like any other;
// - a directory, a missing directory or a link that goes round in a loop
//   is refused by Open, with the reason.
//
// A tool opens every output before it starts its work, so that an output
// that cannot be written is reported at once and nothing is written at
// all, and calls CheckDistinct before that, so that two outputs never
// name one file and an output never overwrites an input.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace output {

// Every tool's exit code for a failure of its own (a bad argument, a file
// it cannot read or write), apart from the code the show itself ends with.
inline constexpr int ToolError = 2;

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // Discards what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Prepares the output (see above). False with a one-line reason naming
  // the file when it cannot be written.
  bool Open(const std::string& path, std::string& error);
  // The stream to write to; writes through Write are checked, writes
  // straight to the stream are checked by Commit.
  std::FILE* Stream() { return stream_; }
  bool Write(const void* data, std::size_t size);
  // Whether the output can be rewound (a file, not a pipe or terminal).
  bool Seekable() const { return seekable_; }
  // Flushes everything written (to disk, for a file) and closes the
  // stream. False with the reason (as strerror gives it) when any write
  // failed or the data could not be flushed; the temporary file is then
  // removed. A tool with several outputs finishes them all before it
  // commits any, so that a full disk leaves every target as it was.
  bool Finish(std::string& error);
  // Finishes if that is still to do and, for a file, renames it into
  // place. False with the reason, the temporary file removed.
  bool Commit(std::string& error);
  // Removes the temporary file; a direct output is closed as it is.
  void Discard();
  const std::string& Path() const { return path_; }
  // The output as messages name it: the path, or "standard output".
  std::string Name() const { return path_ == "-" ? "standard output" : path_; }
  // The file's final name after following links (the name given for
  // direct outputs); the temporary file's name, while there is one.
  const std::string& Target() const { return target_; }
  const std::string& Temporary() const { return temporary_; }

 private:
  bool Fail(const std::string& why, std::string& error);
  std::string path_, target_, temporary_;
  std::FILE* stream_ = nullptr;
  bool direct_ = false, standardOutput_ = false, seekable_ = false, failed_ = false, finished_ = false;
  int writeErrno_ = 0;
};

// A command-line file, and what it is on the command line ("--audio",
// "OUT.wav"), for messages.
struct NamedFile {
  std::string what;
  std::string path;
};

// Refuses two outputs that are one file, and an output that is one of the
// inputs, comparing the files themselves (device and inode, or the
// directory and name a new file will get), not the spellings: a link, a
// "./" or standard output redirected to the file are all caught. Two
// outputs to one character device (/dev/null) are allowed, but not "-"
// twice, even on a terminal. False with a one-line reason naming both.
bool CheckDistinct(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs, std::string& error);

// Flushes standard output and reports a failure (a full disk, a closed
// pipe) as "PROGRAM: cannot write standard output: REASON". Returns the
// exit code to use: code when all was written, ToolError otherwise.
int FinishStandardOutput(const char* program, int code);

// A file the tool opens never takes the place of a closed standard
// descriptor: what the tool prints would go into it. Returns fd moved
// above them (or -1, with errno, when that fails).
int AboveStandardDescriptors(int fd);

// A write beyond the file-size limit fails with EFBIG in a tool that has
// opened an output, instead of ending it by SIGXFSZ. The signals a program
// the tool starts should have at their ordinary disposition again (for
// posix_spawnattr_setsigdefault): SIGXFSZ where the tool set it aside.
void ChildSignalDefaults(sigset_t& set);

// Work files a tool keeps outside its outputs (a folder of them): removed
// like the outputs' temporaries when a signal ends the tool. A folder is
// registered before the files in it, and is removed after them.
void RegisterTemporary(const std::string& path, bool folder = false);
void UnregisterTemporary(const std::string& path);

// A program the tool started (pid), or a group of them (-pgid), that must
// not outlive the tool: killed, and waited for, before a signal removes
// the temporaries.
void RegisterChild(pid_t pid);
void UnregisterChild(pid_t pid);

// fork() for a worker: in the child (0) the parent's temporaries and
// children are forgotten, and the child leads a process group of its own,
// killed with everything it starts when the parent ends by a signal (the
// group is registered as a child), and killed when the parent dies in
// any way. -1 with errno when the fork failed.
pid_t ForkWorker();

}  // namespace output
