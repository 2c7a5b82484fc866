// A key ends the show from any of these scenes at the end of the frame in
// progress, through the same Shutdown as the normal end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/timing.h"
#include "scene_harness.h"
#include "scenes/scenes.h"

namespace {

struct Scene {
  const char* name;
  void (*run)();
};

class SceneAbortTest : public scene_test::SceneTest, public ::testing::WithParamInterface<Scene> {};

constexpr std::uint16_t EnterKey = 0x1C0D;

TEST_P(SceneAbortTest, KeyWaitingOnEntryShowsOneFrame) {
  vm.PushKeystroke(EnterKey);
  // Taken as a baseline, so the check below counts this scene's flips alone.
  const std::uint64_t flipsBefore = vm.VideoWrites();
  ASSERT_TRUE(RunUntilExit([] { GetParam().run(); }));
  EXPECT_EQ(vm.VideoWrites(), flipsBefore + 1);
  EXPECT_EQ(vm.Stdout(), "Kiitos!\r\n");
  EXPECT_EQ(vm.VideoMode(), pc::TextMode);
}

TEST_P(SceneAbortTest, KeyPressedMidSceneEndsItAfterTheFrameInProgress) {
  std::uint64_t flipsAtKey = 0;
  // Runs from the timer interrupt, so the key can arrive partway through a frame. The flips
  // completed by then are saved with it, and the frame in progress must add exactly one more.
  vm.onTimerInterrupt = [this, &flipsAtKey] {
    if (CurrentTick() == 300) {
      vm.PushKeystroke(EnterKey);
      flipsAtKey = vm.VideoWrites();
    }
  };
  ASSERT_TRUE(RunUntilExit([] { GetParam().run(); }));
  // Still 0 if tick 300 never came, in which case no key was pushed in mid-scene.
  ASSERT_GT(flipsAtKey, 0u);
  EXPECT_EQ(vm.VideoWrites(), flipsAtKey + 1);
  EXPECT_LE(CurrentTick(), 301);
  EXPECT_EQ(vm.Stdout(), "Kiitos!\r\n");
}

// The lambdas capture nothing, so they convert to the plain function pointer in Scene while fixing
// the speed argument.
INSTANTIATE_TEST_SUITE_P(Scenes, SceneAbortTest,
                         ::testing::Values(Scene{"Landscape", [] { LandscapeScene(512); }},
                                           Scene{"LandscapeBackwards", [] { LandscapeScene(-512); }},
                                           Scene{"PlasmaLandscape", PlasmaLandscapeScene},
                                           Scene{"PlasmaCaption", PlasmaCaptionScene}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
