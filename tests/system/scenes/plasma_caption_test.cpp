// The credits scene: its palette, the plasma, the caption times, the retrace
// wait, the fade and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "pictures/sprites.h"
#include "scene_harness.h"
#include "scenes/plasma_caption.h"
#include "scenes/scenes.h"
#include "video/palette.h"

namespace {

using namespace plasma_caption;
using scene_test::FrameRecord;

// Checks the caption scene piece by piece, then as a whole run. The CaptionTest cases set
// CaptionPhase, SceneStart and TickCount by hand where they matter, call one palette or drawing
// routine and compare the DAC or ScreenBuf. The later tests run PlasmaCaptionScene itself, to its
// end or for a single frame. CaptionTest builds the plasma tables in SetUp because its cases draw
// without running the scene.
class CaptionTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    BuildCaptionPlasmaTables();
  }
};

TEST_F(CaptionTest, PaletteRunsCyanToBlackToMagentaAndLeavesTheRestAlone) {
  // Every entry starts at 1, 2, 3, so one that the palette leaves alone can be told from one it
  // sets to black.
  for (int e = 0; e < 256; ++e) SetDacEntry(static_cast<std::uint8_t>(e), 1, 2, 3);
  SetCaptionPalette();
  // The written entries listed fit three ramps: 64 - e in green and blue up to 64 (entry 20 gives
  // 44), e - 64 in red and blue up to 127 (120 gives 56), and e - 191 from 191 to 254 (198 gives
  // 7).
  const int expected[][4] = {{1, 0, 63, 63},
                             {20, 0, 44, 44},
                             {63, 0, 1, 1},
                             {64, 0, 0, 0},
                             {65, 1, 0, 1},
                             {70, 6, 0, 6},
                             {120, 56, 0, 56},
                             {127, 63, 0, 63},
                             {191, 0, 0, 0},
                             {198, 7, 0, 7},
                             {254, 63, 0, 63},
                             // Never written.
                             {0, 1, 2, 3},
                             {128, 1, 2, 3},
                             {190, 1, 2, 3},
                             {255, 1, 2, 3}};
  for (const auto& e : expected) {
    std::uint8_t r, g, b;
    GetDacEntry(static_cast<std::uint8_t>(e[0]), r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{e[1], e[2], e[3]})) << "entry " << e[0];
  }
}

TEST_F(CaptionTest, FirstFramePlasmaCoversTheRangeTwentyToOneHundredTwenty) {
  // 0xEE is 238, above the plasma's 120, so a pixel left undrawn would turn up as the largest
  // value in the set.
  scene_test::FillScreen(0xEE);
  CaptionPhase = 0;
  DrawCaptionPlasma();
  EXPECT_EQ(ScreenBuf[0], 76);
  EXPECT_EQ(ScreenBuf[1], 78);
  std::set<int> values(ScreenBuf, ScreenBuf + 64000);
  EXPECT_EQ(*values.begin(), 20);
  EXPECT_EQ(*values.rbegin(), 120);
  EXPECT_EQ(values.size(), 101u);
  // Only the picture is written.
  EXPECT_TRUE(std::all_of(ScreenBuf + 64000, ScreenBuf + BufferSize, [](std::uint8_t v) { return v == 0xEE; }));
  EXPECT_EQ(CaptionPhase, 0);
}

TEST_F(CaptionTest, PlasmaMatchesWorkedValues) {
  struct Case {
    int phase, x, y, value;
  };
  for (const Case c : {Case{0, 0, 5, 79}, Case{0, 160, 100, 79}, Case{0, 319, 199, 62}, Case{0, 77, 31, 51},
                       Case{125, 0, 0, 106}, Case{125, 160, 100, 63}, Case{125, 319, 199, 40}, Case{125, 77, 31, 91}}) {
    CaptionPhase = static_cast<std::uint8_t>(c.phase);
    DrawCaptionPlasma();
    EXPECT_EQ(ScreenBuf[c.y * 320 + c.x], c.value) << "phase " << c.phase << " at " << c.x << ", " << c.y;
  }
}

// x and y place the sprite's top left corner on the screen; shownAfter counts ticks from
// SceneStart and is itself still too early.
struct Expected {
  int shownAfter, x, y;
  SpriteRect sprite;
};
constexpr Expected Schedule[] = {{50, 127, 20, SprIntro},         {100, 137, 60, SprBy},
                                 {150, 50, 110, SprCodingHead},   {150, 70, 110, SprCodingLabel},
                                 {180, 60, 135, SprCoderName},    {230, 190, 111, SprMusicLabel},
                                 {260, 200, 133, SprMusicianName}};

// A plasma index, never one of the lettering's.
constexpr std::uint8_t Background = 70;

// The screen offsets that a caption's lettering covers.
std::set<int> Lettering(const Expected& c) {
  std::set<int> offsets;
  for (int row = 0; row < c.sprite.height; ++row) {
    for (int column = 0; column < c.sprite.width; ++column) {
      // Transparent atlas pixels are left out, because the background has to show through there.
      if (Atlas[(c.sprite.y + row) * AtlasWidth + c.sprite.x + column] != Transparent) {
        offsets.insert((c.y + row) * 320 + c.x + column);
      }
    }
  }
  return offsets;
}

// With no lettering in the atlas, the expected and drawn sets could both be empty and the caption
// test would pass without checking anything.
bool AtlasHasCaptions() {
  return std::all_of(std::begin(Schedule), std::end(Schedule), [](const Expected& c) { return !Lettering(c).empty(); });
}

TEST_F(CaptionTest, EachCaptionShowsFromTheFirstFrameAfterItsTime) {
  ASSERT_TRUE(AtlasHasCaptions()) << "the atlas lacks some of the captions' lettering";
  // A start other than 0 shows that times are taken from SceneStart: measured against a bare
  // TickCount of 1000, all the captions would be up at once.
  SceneStart = 1000;
  // At exactly its time a caption is not shown yet; one tick later it is.
  // The two halves of "Coding:" share their time and come together.
  for (const int after : {0, 50, 51, 100, 101, 150, 151, 180, 181, 230, 231, 260, 261, 999}) {
    TickCount = SceneStart + after;
    // Refilled for each time, or lettering from the pass before would count as drawn.
    scene_test::FillScreen(Background);
    DrawCaptions();
    std::set<int> expected;
    for (const Expected& c : Schedule) {
      if (after > c.shownAfter) expected.merge(Lettering(c));
    }
    std::set<int> drawn;
    for (int o = 0; o < 64000; ++o) {
      if (ScreenBuf[o] != Background) drawn.insert(o);
    }
    EXPECT_EQ(drawn, expected) << after << " ticks after the start";
  }
}

struct CaptionFrame : FrameRecord {
  std::uint8_t phase = 0;
  bool plasmaOnly = true;       // every pixel 20..120
  bool plasmaOrLetters = true;  // every pixel 20..120 or lettering 198..254
};

class CaptionRunTest : public scene_test::SceneTest {
 protected:
  std::vector<FrameRecord> frames;
  std::vector<CaptionFrame> scene;
  void Record() {
    // The callback runs once per displayed frame, just before its record is stored in frames, so
    // scene[k] and frames[k] describe the same frame.
    RecordFrames(frames, [this](FrameRecord& r) {
      CaptionFrame f;
      static_cast<FrameRecord&>(f) = r;
      f.phase = CaptionPhase;
      for (int o = 0; o < 64000; ++o) {
        const std::uint8_t v = ScreenBuf[o];
        const bool plasma = v >= 20 && v <= 120;
        f.plasmaOnly = f.plasmaOnly && plasma;
        f.plasmaOrLetters = f.plasmaOrLetters && (plasma || (v >= 198 && v <= 254));
      }
      scene.push_back(f);
    });
  }
};

TEST_F(CaptionRunTest, RunsAThousandTicksAndFadesOverTheLastSeventy) {
  Record();
  ScreenBuf[65535] = LastByteMarker;
  const std::uint64_t flipsBefore = vm.VideoWrites();

  ASSERT_FALSE(RunUntilExit([] { PlasmaCaptionScene(); }));

  // The last flip shows the cleared screen, so n counts only the scene's frames before it. SetUp
  // has already flipped once, hence the difference.
  const std::size_t n = vm.VideoWrites() - flipsBefore - 1;
  ASSERT_EQ(frames.size(), n + 1);
  EXPECT_EQ(frames[0].tick, SceneStart);
  for (std::size_t k = 0; k + 1 < n; ++k) ASSERT_LE(frames[k].tick - SceneStart, 1000) << "frame " << k;
  EXPECT_EQ(frames[n - 1].tick - SceneStart, 1001);

  EXPECT_TRUE(scene[0].plasmaOnly);
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(scene[k].plasmaOrLetters) << "frame " << k;
    // The phase is a byte and moves on only after the frame is shown: frame 0 has 0, frame 51 has
    // 255 and frame 52 wraps from 260 to 4.
    ASSERT_EQ(scene[k].phase, static_cast<std::uint8_t>(5 * k)) << "frame " << k;
  }

  EXPECT_EQ(frames[0].dac[127 * 3], 63);
  // Frames up to 930 ticks after the start leave the DAC alone; the first one past that triggers a
  // step, which shows in the following record.
  scene_test::ExpectFadeStepsPerFrame(frames, 127 * 3, 63, SceneStart, 930);
  ExpectFadedOutAndCleared(frames);
}

struct RetraceCase {
  pc::Time from, flippedAt;
};

class CaptionRetraceTest : public scene_test::SceneTest, public ::testing::WithParamInterface<RetraceCase> {};

// Presenting a frame waits only when no retrace has begun since the last
// one; this scene also waits for the next retrace to begin, so that its
// frames are copied at the start of a retrace.
TEST_P(CaptionRetraceTest, FrameIsPresentedAtTheStartOfTheNextRetrace) {
  vm.AdvanceTo(GetParam().from);
  // The key is already waiting when the scene starts, so the scene ends the program after
  // presenting one frame.
  vm.PushKeystroke(0x1C0D);
  const std::uint64_t flipsBefore = vm.VideoWrites();
  ASSERT_TRUE(RunUntilExit([] { PlasmaCaptionScene(); }));
  EXPECT_EQ(vm.VideoWrites(), flipsBefore + 1);
  EXPECT_EQ(vm.Now(), GetParam().flippedAt);
}

constexpr pc::Time P = pc::RetracePeriod;
// Between two retraces, and inside one that has already begun.
INSTANTIATE_TEST_SUITE_P(Waits, CaptionRetraceTest,
                         ::testing::Values(RetraceCase{3 * P + P / 2, 4 * P}, RetraceCase{4 * P + P / 20, 5 * P}));

}  // namespace
