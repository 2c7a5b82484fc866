// Every program's command line, run as a user runs it: --help, --version
// and a bad argument each.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/child_process.h"

namespace {

std::vector<std::string> Programs() {
  std::vector<std::string> paths;
  std::stringstream list(SEEDSPROUT_PROGRAMS);
  for (std::string p; std::getline(list, p, ',');) paths.push_back(p);
  return paths;
}

std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

ChildResult RunProgram(const std::string& program, std::vector<std::string> args) {
  ChildOptions o;
  o.args = std::move(args);
  o.timeout = 60;
  // The live program must not need a display to answer.
  o.env["DISPLAY"] = std::nullopt;
  o.env["WAYLAND_DISPLAY"] = std::nullopt;
  return RunChild(program, o);
}

TEST(Programs, EveryOneAnswersHelpVersionAndABadArgument) {
  const auto programs = Programs();
  ASSERT_GE(programs.size(), 5u);
  for (const std::string& program : programs) {
    const std::string name = Name(program);
    SCOPED_TRACE(name);

    const ChildResult help = RunProgram(program, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ChildResult version = RunProgram(program, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, name + " " + SEEDSPROUT_VERSION_TEXT + "\n");

    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--no-such-option"},
                                                std::vector<std::string>{"--help=1"},
                                                std::vector<std::string>{"--version=2"}}) {
      const ChildResult r = RunProgram(program, bad);
      EXPECT_EQ(r.exitCode, 2) << bad[0];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.err.rfind(name + ": ", 0), 0u) << r.err;
    }
    const ChildResult unknown = RunProgram(program, {"--no-such-option"});
    EXPECT_NE(unknown.err.find("(valid: "), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("--help, --version)"), std::string::npos) << unknown.err;
  }
}

}  // namespace
