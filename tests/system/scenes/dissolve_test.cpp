// The dissolve: one pass of the growth on hand-made pictures, and the whole
// scene on the virtual PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "opening_machine.h"
#include "scenes/dissolve.h"
#include "scenes/scenes.h"
#include "video/palette.h"

namespace opening_test {
namespace {

constexpr int Pixels = 64000;
constexpr std::uint16_t Seed = 32000;  // row 100, column 0
constexpr std::uint8_t Sentinel = 0xA5;

// A generator state whose next draws below 4 are `draws`.
std::uint32_t StateGiving(const std::vector<int>& draws) {
  for (std::uint32_t s = 0;; ++s) {
    RandSeed = s;
    if (std::all_of(draws.begin(), draws.end(), [](int d) { return RandomBelow(4) == d; })) return s;
  }
}

// The generator state `n` draws after `state`.
std::uint32_t StateAfter(std::uint32_t state, std::size_t n) {
  const std::uint32_t saved = RandSeed;
  RandSeed = state;
  for (std::size_t i = 0; i < n; ++i) RandomBelow(4);
  const std::uint32_t after = RandSeed;
  RandSeed = saved;
  return after;
}

class DissolvePassTest : public OpeningMachine {
 protected:
  // A hidden picture with no 0 anywhere (and not the seed's marker 3 at the
  // seed), and a black screen.
  void SetUp() override {
    OpeningMachine::SetUp();
    for (int k = 0; k < 65536; ++k) TextureBuf[k] = static_cast<std::uint8_t>(1 + (k * 7) % 250);
    std::fill_n(ScreenBuf, 65536, 0);
  }

  std::set<int> RevealedPixels() const {
    std::set<int> revealed;
    for (int k = 0; k < Pixels; ++k) {
      if (ScreenBuf[k] != 0) revealed.insert(k);
    }
    return revealed;
  }
};

struct FirstPassCase {
  const char* name;
  std::vector<int> draws;  // 0 left, 1 right, 2 below, 3 above
  std::set<int> revealed;
};

TEST_F(DissolvePassTest, FirstPassRevealsTheSeedItsNeighbourAndWhatRunsOn) {
  const FirstPassCase cases[] = {
      // The left neighbour of column 0 is column 319 of the row above.
      {"left, to (319, 99)", {0}, {31999, 32000}},
      {"above", {3}, {31680, 32000}},
      // A pixel revealed ahead of the scan is tested in the same pass.
      {"right, which then picks the seed", {1, 0}, {32000, 32001}},
      {"right twice, then above", {1, 1, 3}, {32000, 32001, 32002, 31682}},
      {"below, which later picks the seed", {2, 3}, {32000, 32320}},
  };
  ASSERT_NE(TextureBuf[Seed], 3);
  for (const FirstPassCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill_n(ScreenBuf, 65536, 0);
    ScreenBuf[Seed] = 3;
    const std::uint32_t state = StateGiving(c.draws);
    RandSeed = state;

    DissolvePass();

    EXPECT_EQ(RevealedPixels(), c.revealed);
    for (int k : c.revealed) EXPECT_EQ(ScreenBuf[k], TextureBuf[k]) << "pixel " << k;
    // One draw for every revealed pixel the scan met, no more.
    EXPECT_EQ(RandSeed, StateAfter(state, c.draws.size()));
  }
}

struct EdgeCase {
  const char* name;
  std::uint16_t pixel;
  int draw;
  std::uint16_t neighbour;
  bool written;
};

TEST_F(DissolvePassTest, NeighboursOffThePictureWrapInto16BitOffsetsButNeverTheLastByte) {
  const EdgeCase cases[] = {
      {"above (0, 0)", 0, 3, 65216, true},
      {"above (318, 0)", 318, 3, 65534, true},
      {"below (0, 199)", 63680, 2, 64000, true},
      {"below (319, 199)", 63999, 2, 64319, true},
      {"right of (319, 199)", 63999, 1, 64000, true},
      {"left of (0, 0)", 0, 0, 65535, false},
      {"above (319, 0)", 319, 3, 65535, false},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill_n(ScreenBuf, 65536, 0);
    ScreenBuf[65535] = Sentinel;
    TextureBuf[65535] = static_cast<std::uint8_t>(~Sentinel);
    ScreenBuf[c.pixel] = 1;
    const std::uint32_t state = StateGiving({c.draw});
    RandSeed = state;

    DissolvePass();

    EXPECT_EQ(ScreenBuf[c.pixel], TextureBuf[c.pixel]);
    if (c.written) {
      EXPECT_EQ(ScreenBuf[c.neighbour], TextureBuf[c.neighbour]);
    }
    EXPECT_EQ(ScreenBuf[65535], Sentinel);
    for (int k = 0; k < 65535; ++k) {
      if (k != c.pixel && k != c.neighbour) {
        ASSERT_EQ(ScreenBuf[k], 0) << "offset " << k;
      }
    }
    EXPECT_EQ(RandSeed, StateAfter(state, 1));
  }
}

using DissolveSceneTest = OpeningMachine;

TEST_F(DissolveSceneTest, ShowsOnlyTheHiddenPictureGrowingFromTheSeedUntilAllIsRevealed) {
  // What every displayed frame may show: black, or the hidden picture.
  std::vector<std::uint8_t> previous(Pixels, 0);
  std::uint64_t framesShown = 0, wrongPixels = 0, turnedBlack = 0;
  bool firstRevealSeen = false, firstRevealHasSeed = false;
  vm.onDisplayedFrame = [&](const pc::DisplayedFrame& frame) {
    ++framesShown;
    bool any = false;
    for (int k = 0; k < Pixels; ++k) {
      const std::uint8_t p = frame.pixels[k];
      if (p != 0 && p != TextureBuf[k]) ++wrongPixels;
      if (p == 0 && previous[k] != 0) ++turnedBlack;
      any = any || p != 0;
      previous[k] = p;
    }
    if (any && !firstRevealSeen) {
      firstRevealSeen = true;
      firstRevealHasSeed = frame.pixels[Seed] != 0;
    }
  };
  ScreenBuf[65535] = Sentinel;
  TextureBuf[65535] = static_cast<std::uint8_t>(~Sentinel);

  ASSERT_TRUE(RunScene(DissolveScene));

  ASSERT_NE(TextureBuf[Seed], 3) << "the marker could not be told from the picture";
  EXPECT_GT(framesShown, 1000u);
  EXPECT_EQ(wrongPixels, 0u);  // the marker 3 included
  EXPECT_EQ(turnedBlack, 0u);
  EXPECT_TRUE(firstRevealSeen);
  EXPECT_TRUE(firstRevealHasSeed);
  // At one pass every 4 ticks the growth covers the whole picture.
  EXPECT_TRUE(std::equal(ScreenBuf, ScreenBuf + Pixels, TextureBuf));
  EXPECT_EQ(ScreenBuf[65535], Sentinel);
  // The hidden picture: fractal values 1..192, and the logo's lettering
  // (200..254) wherever the atlas draws it.
  EXPECT_TRUE(std::none_of(TextureBuf, TextureBuf + Pixels, [](std::uint8_t v) { return v == 0 || v == 255; }));
  // The scene leaves the gradient palette, entry 0 black.
  const auto left = ReadDac();
  SetGradientPalette();
  EXPECT_EQ(ReadDac(), left);
  EXPECT_EQ(left[0] | left[1] | left[2], 0);
}

TEST_F(DissolveSceneTest, EndsAfterTheFirstFrameCompletedPastTick1450) {
  struct Case {
    std::int32_t startTick;
    std::uint64_t passes;  // one every 4 ticks, the first as soon as TickCount > 3
  };
  for (const Case c : {Case{0, 363}, Case{1440, 4}, Case{1449, 2}, Case{1451, 1}}) {
    SCOPED_TRACE(c.startTick);
    TickCount.store(c.startTick);
    const std::uint64_t flipsBefore = Flips();
    std::uint64_t flipsBy1450 = 0;  // frames completed while TickCount <= 1450
    vm.onTimerInterrupt = [&] {
      if (CurrentTick() == 1451) flipsBy1450 = Flips() - flipsBefore;
    };

    ASSERT_TRUE(RunScene(DissolveScene));

    EXPECT_GT(CurrentTick(), 1450);
    EXPECT_EQ(Flips() - flipsBefore, flipsBy1450 + 1);
    EXPECT_EQ(Flips() - flipsBefore, c.passes);
    if (c.startTick == 1440) {
      EXPECT_TRUE(std::count(ScreenBuf, ScreenBuf + Pixels, 0) > 0) << "four passes cannot reveal it all";
    }
  }
}

}  // namespace
}  // namespace opening_test
