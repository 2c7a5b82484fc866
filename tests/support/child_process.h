// Runs one of the project's programs as a child process, for tests of
// whole programs: their exit code, output and timing.
#pragma once

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ChildResult {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out, err;
  double seconds = 0;  // from start to exit
  double secondsAfterSignal = 0;
};

struct ChildOptions {
  std::vector<std::string> args;                          // argv[1..]
  std::map<std::string, std::optional<std::string>> env;  // set, or unset with nullopt
  std::optional<double> signalAfter;                      // seconds
  int signalNumber = SIGTERM;
  double timeout = 300;      // killed after this long
  bool closeStdout = false;  // start with standard output closed
};

ChildResult RunChild(const std::string& program, const ChildOptions& options);

// Runs a command line through /bin/sh and returns what it wrote on
// standard output ("" when the shell could not be started).
std::string Shell(const std::string& command);
