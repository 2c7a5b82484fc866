// The preview's palettes are the ones the scenes show the atlas in, and its
// screens the pictures the scenes draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/demo.h"
#include "scenes/plasma_caption.h"
#include "scenes/scenes.h"
#include "support/program_globals.h"
#include "support/virtual_pc.h"
#include "textures/random.h"
#include "tools/preview/palettes.h"
#include "tools/preview/screens.h"
#include "video/palette.h"

namespace {

std::array<int, 3> Entry(const preview::Dac& dac, int i) { return {dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}; }

TEST(PreviewPalettes, MatchTheScenes) {
  using E = std::array<int, 3>;
  const preview::Dac gradient = preview::GradientPalette();
  EXPECT_EQ(Entry(gradient, 0), (E{0, 0, 0}));
  EXPECT_EQ(Entry(gradient, 65), (E{0, 0, 63}));
  EXPECT_EQ(Entry(gradient, 166), (E{26, 26, 26}));
  EXPECT_EQ(Entry(gradient, 198), (E{0, 6, 0}));
  EXPECT_EQ(Entry(gradient, 254), (E{0, 62, 0}));

  const preview::Dac sun = preview::SunPalette();
  EXPECT_EQ(Entry(sun, 232), (E{0, 40, 0}));
  EXPECT_EQ(Entry(sun, 252), (E{63, 63, 0}));
  EXPECT_EQ(Entry(sun, 254), (E{63, 40, 0}));

  // The caption scene's table: 1..64 cyan to black, 64..127 and 191..254
  // black to magenta.
  const preview::Dac caption = preview::CaptionPalette();
  EXPECT_EQ(Entry(caption, 1), (E{0, 63, 63}));
  EXPECT_EQ(Entry(caption, 20), (E{0, 44, 44}));
  EXPECT_EQ(Entry(caption, 64), (E{0, 0, 0}));
  EXPECT_EQ(Entry(caption, 120), (E{56, 0, 56}));
  EXPECT_EQ(Entry(caption, 198), (E{7, 0, 7}));
  EXPECT_EQ(Entry(caption, 254), (E{63, 0, 63}));
}

TEST(PreviewScreens, ComposeAsTheScenesDo) {
  preview::IndexedPicture screen;
  preview::Dac dac;
  ASSERT_TRUE(preview::ComposeScreen("captions", screen, dac));
  // The caption plasma's first frame: pixel (0, 0) is 76, (1, 0) is 78.
  EXPECT_EQ(screen.At(0, 0), 76);
  EXPECT_EQ(screen.At(1, 0), 78);
  EXPECT_FALSE(preview::ComposeScreen("no such screen", screen, dac));
  ASSERT_NE(preview::SpriteByName("Sun"), nullptr);
  EXPECT_EQ(preview::SpriteByName("SprSun")->x, SprSun.x);
  EXPECT_EQ(preview::SpriteByName("Moon"), nullptr);
}

// The system started on a virtual PC, for running one scene and comparing
// what it shows with the preview's screen of it.
class PreviewAgainstTheScenes : public VirtualPcTest {
 protected:
  void SetUp() override { InitDemo(); }
  void TearDown() override {
    vm.onFadeStep = nullptr;
    vm.onDisplayedFrame = nullptr;
    vm.onTimerInterrupt = nullptr;
    if (!ended) support::RunUntilExit(&Shutdown);
  }

  bool ended = false;  // the scene ended the program

  // The picture on the display now, 320 x 200 indices, and its DAC.
  std::vector<std::uint8_t> Shown(preview::Dac* dac = nullptr) {
    pc::DisplayedFrame shown;
    vm.CaptureDisplay(shown);
    if (dac) *dac = shown.dac;
    return std::vector<std::uint8_t>(shown.pixels.begin(), shown.pixels.begin() + 64000);
  }

  static std::vector<std::uint8_t> Screen(const char* name, preview::Dac* dac = nullptr) {
    preview::IndexedPicture screen;
    preview::Dac screenDac;
    EXPECT_TRUE(preview::ComposeScreen(name, screen, screenDac));
    if (dac) *dac = screenDac;
    return screen.pixels;
  }
};

// Every pixel of both title pictures and the palette they are seen in. The
// preview draws each pass's fractal from a seed of its own; the scene is
// given the same generator state before each of its fractals (the first at
// its start, the second during the flash to white that comes before it).
TEST_F(PreviewAgainstTheScenes, TitleScreensAreTheTitleScenesPictures) {
  SetGradientPalette();  // as the dissolve leaves the DAC
  RandSeed = 0x1234567;
  constexpr int FirstPassSteps = 300 + 1000;
  int fadeSteps = 0;
  std::vector<std::uint8_t> firstPass;
  vm.onFadeStep = [&] {
    if (++fadeSteps <= FirstPassSteps) return;
    if (fadeSteps == FirstPassSteps + 1) firstPass = Shown();
    RandSeed = 0x89ABCDE;
  };
  ASSERT_FALSE(support::RunUntilExit(&TitleScene));
  preview::Dac sceneDac, previewDac;
  const std::vector<std::uint8_t> secondPass = Shown(&sceneDac);

  EXPECT_TRUE(firstPass == Screen("title1")) << "the first pass's picture differs";
  EXPECT_TRUE(secondPass == Screen("title2", &previewDac)) << "the second pass's picture differs";
  EXPECT_EQ(sceneDac, previewDac);
}

// The dissolve's hidden picture, which its growth reveals in full, and
// its palette.
TEST_F(PreviewAgainstTheScenes, DissolveScreenIsTheDissolvesPicture) {
  ASSERT_FALSE(support::RunUntilExit(&DissolveScene));
  preview::Dac sceneDac, previewDac;
  const std::vector<std::uint8_t> shown = Shown(&sceneDac);
  const std::vector<std::uint8_t> screen = Screen("dissolve", &previewDac);
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), TextureBuf)) << "the hidden picture differs";
  EXPECT_TRUE(shown == screen) << "the last frame differs";
  EXPECT_EQ(sceneDac, previewDac);
}

// The caption plasma's first frame as the scene shows it, which has no
// caption yet: every pixel outside the captions' rectangles, and the
// whole palette, which the scene sets over the black the landscape leaves.
TEST_F(PreviewAgainstTheScenes, CaptionScreenIsTheCaptionScenesFirstFrame) {
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<std::uint8_t>(i), 0, 0, 0);
  std::vector<std::uint8_t> first;
  preview::Dac sceneDac{};
  const std::uint64_t flipsBefore = vm.VideoWrites();
  vm.onDisplayedFrame = [&](const pc::DisplayedFrame& shown) {
    if (!first.empty() || vm.VideoWrites() == flipsBefore) return;
    first.assign(shown.pixels.begin(), shown.pixels.begin() + 64000);
    sceneDac = shown.dac;
  };
  vm.onTimerInterrupt = [&] {
    if (!first.empty()) vm.PushKeystroke(0x1C0D);  // enough seen: end the scene
  };
  ended = support::RunUntilExit(&PlasmaCaptionScene).has_value();
  ASSERT_EQ(first.size(), 64000u);
  preview::Dac previewDac;
  const std::vector<std::uint8_t> screen = Screen("captions", &previewDac);
  std::vector<bool> underCaption(64000, false);
  for (const plasma_caption::Caption& c : plasma_caption::CaptionSchedule) {
    for (int y = c.y; y <= c.y + c.lastRow; ++y)
      for (int x = c.x; x <= c.x + c.lastColumn; ++x) underCaption[y * 320 + x] = true;
  }
  int compared = 0, differing = 0;
  for (int i = 0; i < 64000; ++i) {
    if (underCaption[i]) continue;
    ++compared;
    differing += screen[i] != first[i];
  }
  EXPECT_GT(compared, 50000);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(sceneDac, previewDac);
}

}  // namespace
