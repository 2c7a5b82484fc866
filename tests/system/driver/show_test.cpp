// The whole show on the virtual PC: when every scene starts and ends, how
// many frames and fade steps it takes, where a keystroke ends it, and the
// order of the way out.
//
// The show is timed by the tick clock, the 70 Hz frame pacing and the 5 ms
// fade steps, and every run is the same; so each number below is exact. A
// scene that waits a tick too long, a fade one step short, a frame that
// skips its key check or a shutdown step out of its place moves one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "platform/opl2_port.h"
#include "platform/virtual/virtual_machine.h"
#include "support/program_globals.h"

namespace {

struct SceneRun {
  std::string name;
  std::int32_t startTick, endTick;
  std::uint64_t frames, fadeSteps;
  friend bool operator==(const SceneRun&, const SceneRun&) = default;
};

std::ostream& operator<<(std::ostream& out, const SceneRun& s) {
  return out << s.name << " " << s.startTick << ".." << s.endTick << " frames " << s.frames << " fade steps "
             << s.fadeSteps;
}

// Runs the show with the keystroke arriving at the given tick (none for a
// negative one) and records every step of the scene sequence.
struct ShowRun {
  std::vector<SceneRun> scenes;
  std::string endedIn;  // the scene that was running at the shutdown
  std::int32_t shutdownTick = -1;
  int exitCode = -1;
  std::string stdoutText;

  explicit ShowRun(std::int32_t keyTick = -1) {
    pc::VirtualMachine vm;
    std::uint64_t fadeSteps = 0;
    auto close = [&] {
      if (scenes.empty() || scenes.back().endTick >= 0) return;
      scenes.back().endTick = TickCount.load();
      scenes.back().frames = vm.VideoWrites() - scenes.back().frames;
      scenes.back().fadeSteps = fadeSteps - scenes.back().fadeSteps;
    };
    vm.onStep = [&](const char* step) {
      close();
      if (std::string(step) == "Shutdown") {
        shutdownTick = TickCount.load();
        endedIn = scenes.empty() ? "" : scenes.back().name;
        return;
      }
      scenes.push_back({step, TickCount.load(), -1, vm.VideoWrites(), fadeSteps});
    };
    vm.onFadeStep = [&] { ++fadeSteps; };
    vm.onTimerInterrupt = [&] {
      if (TickCount.load() == keyTick) vm.PushKeystroke(0x1C0D);  // Enter
    };
    exitCode = support::RunShow(vm);
    stdoutText = vm.Stdout();
  }
};

TEST(Show, EverySceneStartsAndEndsOnItsTickWithItsFramesAndFadeSteps) {
  const ShowRun run;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.stdoutText, "Kiitos!\r\n");
  EXPECT_EQ(run.shutdownTick, 7601);
  // Fade steps are the paced ones of FadeToPalette: the title's flashes take
  // 300 each and its returns 1,000. The other scenes fade a step a frame,
  // inside their frames' time.
  const std::vector<SceneRun> expected = {
      {"DissolveScene", 0, 1452, 363, 0},
      {"TitleScene", 1452, 2529, 5, 2600},
      {"ZoomOutScene", 2529, 2564, 51, 0},
      {"LandscapeScene", 2564, 3366, 1123, 0},
      {"PlasmaLandscapeScene", 3366, 5368, 2803, 0},
      {"LandscapeScene", 5368, 6169, 1122, 0},
      {"PlasmaCaptionScene", 6169, 7171, 1402, 0},
      {"FinalWait", 7171, 7601, 0, 0},
  };
  EXPECT_EQ(run.scenes, expected);
}

// Where a keystroke that arrives at a given tick ends the show: at the next
// key check of the scene it falls in. The title checks only in its timed
// waits, so a key during a fade ends it when the fade is over.
TEST(Show, AKeyEndsTheShowAtTheNextCheckOfItsScene) {
  struct Case {
    std::int32_t keyTick;
    const char* endedIn;
    std::int32_t shutdownTick;
  };
  // clang-format off
  const Case cases[] = {
      {700, "DissolveScene", 700},
      {1460, "TitleScene", 1538},  // the first flash; ends after the wait behind it
      {1600, "TitleScene", 1889},  // the first fade back
      {2000, "TitleScene", 2041},  // a timed wait
      {2300, "TitleScene", 2428},  // the second fade back
      {2530, "ZoomOutScene", 2530},
      {2563, "ZoomOutScene", 2563},  // the last frame checks too
      {3000, "LandscapeScene", 3000},
      {4500, "PlasmaLandscapeScene", 4500},
      {5800, "LandscapeScene", 5800},
      {6700, "PlasmaCaptionScene", 6700},
      {7300, "FinalWait", 7601},  // the final wait runs out whatever the keyboard says
  };
  // clang-format on
  for (const Case& c : cases) {
    const ShowRun run(c.keyTick);
    EXPECT_EQ(run.endedIn, c.endedIn) << c.keyTick;
    EXPECT_EQ(run.shutdownTick, c.shutdownTick) << c.keyTick;
    EXPECT_EQ(run.exitCode, 0) << c.keyTick;
    EXPECT_EQ(run.stdoutText, "Kiitos!\r\n") << c.keyTick;
  }
}

// A card that notes, at each access, what the rest of the machine looks
// like, so that the shutdown's steps can be put in one order.
class WatchingOpl2 final : public pc::Opl2Port {
 public:
  explicit WatchingOpl2(std::function<void()> onAccess) : onAccess_(std::move(onAccess)) {}
  void WriteIndex(pc::Time, std::uint8_t) override { onAccess_(); }
  void WriteData(pc::Time, std::uint8_t) override { onAccess_(); }
  std::uint8_t ReadStatus(pc::Time) override {
    onAccess_();
    return 0x00;
  }

 private:
  std::function<void()> onAccess_;
};

TEST(Show, TheWayOutFreesTheBuffersSetsTextModeStopsTheMusicThenSaysGoodbye) {
  pc::VirtualMachine vm;
  std::vector<std::string> events;
  bool shuttingDown = false;
  // A run of identical chip events is one event: the reset is 256 writes.
  auto note = [&](const std::string& event, bool fold = false) {
    if (!shuttingDown || (fold && !events.empty() && events.back() == event)) return;
    events.push_back(event);
  };
  WatchingOpl2 card([&] {
    const bool timerRestored =
        vm.GetIntVec(pc::TimerInterruptVector) == &pc::BiosTimerInterrupt && vm.TimerDivisor() == 0xFFFF;
    note(std::string("chip written, timer ") + (timerRestored ? "restored" : "still the music's") +
             (vm.Stdout().empty() ? "" : ", after the goodbye"),
         true);
  });
  vm.SetOpl2(&card);
  vm.onStep = [&](const char* step) { shuttingDown = std::string(step) == "Shutdown"; };
  vm.onFreeMem = [&](void*, std::size_t size) { note("free " + std::to_string(size)); };
  vm.onSetVideoMode = [&](std::uint8_t mode) { note("mode " + std::to_string(mode)); };
  vm.onTimerInterrupt = [&] {
    if (TickCount.load() == 300) vm.PushKeystroke(0x1C0D);
  };
  EXPECT_EQ(support::RunShow(vm), 0);
  note("stdout " + vm.Stdout());
  const std::vector<std::string> expected = {
      "free 65536",
      "free 65536",
      "free 65536",                    // the three buffers
      "mode 3",                        // text mode
      "chip written, timer restored",  // the music stops: timer back, then the chip's reset
      "free 8955",
      "free 1314",  // the song copy and the player's state
      "stdout Kiitos!\r\n",
  };
  EXPECT_EQ(events, expected);
}

}  // namespace
