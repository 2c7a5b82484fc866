// The live program end to end, on SDL's dummy video and audio drivers: its
// threads (presenter, main flow, timer, audio) run for real, which is what
// the thread sanitizer build checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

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

// A sound driver or card that cannot be had is one line, whatever the
// sound library below says of its own about it.
TEST(LiveProgram, ASoundDeviceThatCannotBeHadIsOneLine) {
  const std::map<std::string, std::optional<std::string>> cases[] = {
      {{"SDL_AUDIODRIVER", "no-such-driver"}},
      {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "hw:99"}},
  };
  for (const auto& env : cases) {
    ChildOptions o = Headless();
    for (const auto& [key, value] : env) o.env[key] = value;
    o.signalAfter = 1.0;
    o.signalNumber = SIGINT;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("seedsprout: no sound device could be opened (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("); the show goes on without sound.\n"), std::string::npos) << r.err;
  }
}

TEST(LiveProgram, WithoutADisplaySaysSoAndPointsToTheCaptureTool) {
  struct Case {
    std::optional<std::string> x, wayland;
    const char* why;
  } const cases[] = {
      {std::nullopt, std::nullopt, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {":4321", std::nullopt, "cannot connect to the X server at DISPLAY=:4321"},
      // (the Wayland library may add why, such as a missing XDG_RUNTIME_DIR)
      {std::nullopt, "no-such-compositor",
       "cannot connect to a Wayland compositor at WAYLAND_DISPLAY=no-such-compositor"},
  };
  for (const Case& c : cases) {
    ChildOptions o;
    o.env["DISPLAY"] = c.x;
    o.env["WAYLAND_DISPLAY"] = c.wayland;
    o.env["SDL_VIDEODRIVER"] = std::nullopt;
    // The X library stack keeps allocations of a failed connection until
    // the process ends: no leak of ours (see x11_program_test.cpp).
    o.env["ASAN_OPTIONS"] = "detect_leaks=0";
    o.timeout = 30;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.exitCode, 1) << c.why;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string("seedsprout: no display to show the intro on (") + c.why, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("seedsprout-capture"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// The host's options: each bad value is one line naming the option, and
// the program ends before opening anything.
TEST(LiveProgram, RefusesBadWindowAndSoundOptionsInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  } const cases[] = {
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "11"}, "--scale"},
      {{"--scale=2x"}, "--scale"},
      {{"--volume", "101"}, "--volume"},
      {{"--volume", "-1"}, "--volume"},
      {{"--volume"}, "--volume"},
      {{"--fullscreen=yes"}, "--fullscreen"},
      {{"--mute", "--mute"}, "--mute"},
      {{"--audio-device="}, "--audio-device"},
      {{"extra"}, "extra"},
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
      {{"--audio-device", "no such device"}, "seedsprout: no sound device could be opened ('no such device': "},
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

// What --volume and --mute do to the device: the sound of the show's first
// seconds on SDL's disk driver (samples to a file) at full level, at a
// quarter (12 dB down), and no device at all when muted.
TEST(LiveProgram, VolumeScalesTheSoundAndMuteOpensNoDevice) {
  const std::string base =
      (std::filesystem::temp_directory_path() / ("seedsprout-volume-" + std::to_string(getpid()))).string();
  struct Run {
    std::vector<std::string> args;
    std::string file;
    ChildResult result;
  } runs[] = {{{}, base + "-full.raw", {}},
              {{"--volume", "25"}, base + "-quarter.raw", {}},
              {{"--mute"}, base + "-muted.raw", {}}};
  std::vector<std::thread> threads;
  for (Run& run : runs) {
    std::filesystem::remove(run.file);
    threads.emplace_back([&run] {
      ChildOptions o = Headless();
      o.env["SDL_AUDIODRIVER"] = "disk";
      o.env["SDL_DISKAUDIOFILE"] = run.file;
      o.args = run.args;
      o.signalAfter = 4.0;
      run.result = RunChild(Program, o);
    });
  }
  for (std::thread& t : threads) t.join();

  auto level = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::int16_t> s;
    for (std::int16_t v; in.read(reinterpret_cast<char*>(&v), sizeof v);) s.push_back(v);
    double sum = 0;
    const std::size_t from = 48000 / 2, to = std::min<std::size_t>(s.size(), 3 * 48000);
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
  };
  for (const Run& run : runs) {
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.out, "Kiitos!\r\n");
  }
  const double full = level(runs[0].file), quarter = level(runs[1].file);
  ASSERT_GT(full, 100) << "the show's first seconds are not silent";
  EXPECT_NEAR(20 * std::log10(quarter / full), -12.0, 2.0) << full << " " << quarter;
  EXPECT_FALSE(std::filesystem::exists(runs[2].file));
  for (const Run& run : runs) std::filesystem::remove(run.file);
}

}  // namespace
