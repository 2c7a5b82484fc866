// The live program end to end, on SDL's dummy video and audio drivers: its
// threads (presenter, main flow, timer, audio) run for real, which is what
// the thread sanitizer build checks.
#include <gtest/gtest.h>

#include "support/child_process.h"

namespace {

const std::string Program = SEEDSPROUT_PROGRAM;

ChildOptions Headless() {
  ChildOptions o;
  o.env["SDL_VIDEODRIVER"] = "dummy";
  o.env["SDL_AUDIODRIVER"] = "dummy";
  o.timeout = 60;
  return o;
}

// Every signal that asks a program to stop (closing its terminal among
// them) ends the show through its orderly shutdown, three seconds in or
// while it is still starting.
TEST(LiveProgram, EndsPromptlyAndInOrderOnATerminationSignal) {
  for (double after : {3.0, 0.1}) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(after) + " s");
      ChildOptions o = Headless();
      o.signalAfter = after;
      o.signalNumber = sig;
      const ChildResult r = RunChild(Program, o);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.out, "Kiitos!\r\n");
      EXPECT_EQ(r.err, "");
      EXPECT_LT(r.secondsAfterSignal, 1.0);
    }
  }
}

TEST(LiveProgram, StandardOutputClosedIsNoHindrance) {
  ChildOptions o = Headless();
  o.closeStdout = true;
  o.signalAfter = 1.0;
  o.signalNumber = SIGINT;
  const ChildResult r = RunChild(Program, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_LT(r.secondsAfterSignal, 1.0);
}

// What cannot be had is said in one line each.
TEST(LiveProgram, AMissingDisplayOrSoundDeviceIsOneLine) {
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> lines;  // a part of each line on standard error
    int exitCode;
  };
  const Case cases[] = {
      // The X library stack keeps allocations of a failed connection until
      // the process ends: no leak of ours (see x11_program_test.cpp).
      {{{"DISPLAY", ":4242"},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"SDL_VIDEODRIVER", std::nullopt},
        {"ASAN_OPTIONS", "detect_leaks=0"}},
       {"seedsprout: no display to show the intro on (cannot connect to the X display ':4242')"},
       1},
      {{{"SDL_AUDIODRIVER", "no-such-driver"}},
       {"seedsprout: no sound device (", "); the show runs without sound."},
       0},
      // The sound library prints lines of its own about a card it cannot find.
      {{{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "hw:99"}},
       {"seedsprout: no sound device (", "); the show runs without sound."},
       0},
  };
  for (const Case& c : cases) {
    ChildOptions o = Headless();
    for (const auto& [key, value] : c.env) o.env[key] = value;
    o.signalAfter = 1.0;
    o.signalNumber = SIGINT;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const std::string& part : c.lines) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  }
}

TEST(LiveProgram, WithoutADisplaySaysSoAndPointsToTheCaptureTool) {
  ChildOptions o;
  o.env["DISPLAY"] = std::nullopt;
  o.env["WAYLAND_DISPLAY"] = std::nullopt;
  o.env["SDL_VIDEODRIVER"] = std::nullopt;
  o.timeout = 30;
  const ChildResult r = RunChild(Program, o);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("seedsprout-capture"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
