// The live program end to end, on SDL's dummy video and audio drivers: its
// threads (presenter, main flow, timer, audio) run for real, which is what
// the thread sanitizer build checks.
#include <gtest/gtest.h>

#include <algorithm>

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

TEST(LiveProgram, EndsPromptlyAndInOrderOnATerminationSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    ChildOptions o = Headless();
    o.signalAfter = 3.0;
    o.signalNumber = sig;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.exitCode, 0) << "signal " << sig << "\n" << r.err;
    EXPECT_EQ(r.out, "Kiitos!\r\n");
    EXPECT_LT(r.secondsAfterSignal, 1.0) << "signal " << sig;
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

// The host's options: each bad value is one line naming the option, and
// the program ends before opening anything.
TEST(LiveProgram, RefusesBadWindowAndSoundOptionsInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  } const cases[] = {
      {{"--scale", "0"}, "--scale"},          {{"--scale", "11"}, "--scale"},
      {{"--scale=2x"}, "--scale"},            {{"--volume", "101"}, "--volume"},
      {{"--volume", "-1"}, "--volume"},       {{"--volume"}, "--volume"},
      {{"--fullscreen=yes"}, "--fullscreen"}, {{"--mute", "--mute"}, "--mute"},
      {{"--audio-device="}, "--audio-device"}, {{"extra"}, "extra"},
  };
  for (const Case& c : cases) {
    ChildOptions o = Headless();
    o.args = c.args;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("seedsprout: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
}

// The sound options: --mute opens no device and says nothing; a device
// that is not there is one line naming the ones that are, and the show
// runs on to its usual end.
TEST(LiveProgram, SoundOptionsAndAMissingDeviceInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // "" for none
  } const cases[] = {
      {{"--mute", "--fullscreen", "--scale", "1"}, ""},
      {{"--volume", "40"}, ""},
      {{"--audio-device", "no such device"},
       "seedsprout: no sound device could be opened ('no such device': "},
  };
  for (const Case& c : cases) {
    ChildOptions o = Headless();
    o.args = c.args;
    o.signalAfter = 2.0;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.exitCode, 0) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(r.out, "Kiitos!\r\n");
    if (*c.message == 0) {
      EXPECT_EQ(r.err, "") << c.args[0];
    } else {
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("the devices are:"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

}  // namespace
