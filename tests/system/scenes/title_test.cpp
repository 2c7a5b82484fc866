// The title scene on the virtual PC: its palette round trips, its frames
// and words, and the pacing of its waits and fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "opening_machine.h"
#include "pictures/sprites.h"
#include "platform/timebase.h"
#include "scenes/scenes.h"
#include "video/palette.h"

namespace opening_test {
namespace {

constexpr int Pixels = 64000;
using Dac = std::array<std::uint8_t, 768>;

bool AllWhite(const Dac& dac) {
  for (std::uint8_t c : dac) {
    if (c != 63) return false;
  }
  return true;
}

// A frame the scene flipped, as the display first showed it.
struct ShownFlip {
  std::int32_t tick;
  std::vector<std::uint8_t> pixels;
  Dac dac;
};

class TitleSceneTest : public OpeningMachine {
 protected:
  // What the dissolve hands over: its palette and its last frame.
  void SetUp() override {
    OpeningMachine::SetUp();
    SetGradientPalette();
    for (int k = 0; k < Pixels; ++k) ScreenBuf[k] = static_cast<std::uint8_t>(1 + k % 192);
    TickCount.store(1452);
  }

  // Records every new frame at the first retrace that shows it, and the
  // DAC at every retrace.
  void Watch() {
    vm.onDisplayedFrame = [this](const pc::DisplayedFrame& frame) {
      dacs.push_back(frame.dac);
      if (Flips() != flipsSeen) {
        flipsSeen = Flips();
        flips.push_back({CurrentTick(), {frame.pixels.begin(), frame.pixels.begin() + Pixels}, frame.dac});
      }
    };
  }

  std::uint64_t flipsSeen = 0;
  std::vector<ShownFlip> flips;
  std::vector<Dac> dacs;
};

TEST_F(TitleSceneTest, FadesBackExactlyToThePaletteItFoundAfterEachFlash) {
  // The scene has no palette of its own: whatever the DAC held comes back.
  Dac found{};
  for (int k = 0; k < 768; ++k) found[k] = static_cast<std::uint8_t>((k * 37 + 11) % 64);
  found[0] = found[1] = found[2] = 0;
  for (int i = 0; i < 256; ++i)
    SetDacEntry(static_cast<std::uint8_t>(i), found[i * 3], found[i * 3 + 1], found[i * 3 + 2]);
  Watch();

  ASSERT_TRUE(RunScene(TitleScene));

  EXPECT_EQ(ReadDac(), found);
  EXPECT_EQ(SavedPal, found);
  EXPECT_TRUE(AllWhite(WhitePal));
  // Entry 0, frame by frame: black, white in each of the two flashes, and
  // black again after each.
  enum Phase { Black, Between, White };
  std::vector<Phase> phases;
  for (const Dac& dac : dacs) {
    const Phase p = (dac[0] | dac[1] | dac[2]) == 0                  ? Black
                    : (dac[0] == 63 && dac[1] == 63 && dac[2] == 63) ? White
                                                                     : Between;
    if (phases.empty() || phases.back() != p) phases.push_back(p);
  }
  const std::vector<Phase> expected = {Black, Between, White, Between, Black, Between, White, Between, Black};
  EXPECT_EQ(phases, expected);
}

struct Word {
  SpriteRect sprite;
  int x, y;
  int lastColumn;  // of the atlas rectangle
};

// Checks a shown picture: each word's lettering where the atlas has it,
// and the fractal (1..192) everywhere else.
void ExpectFractalWithWords(const std::vector<std::uint8_t>& pixels, const std::vector<Word>& words) {
  std::vector<int> expected(Pixels, -1);  // -1: fractal
  for (const Word& w : words) {
    for (int row = 0; row < w.sprite.height; ++row) {
      for (int column = 0; column <= w.lastColumn; ++column) {
        const std::uint8_t v = Atlas[(w.sprite.y + row) * AtlasWidth + w.sprite.x + column];
        if (v != Transparent) expected[(w.y + row) * 320 + w.x + column] = v;
      }
    }
  }
  int wrong = 0;
  for (int k = 0; k < Pixels; ++k) {
    const bool ok = expected[k] < 0 ? pixels[k] >= 1 && pixels[k] <= 192 : pixels[k] == expected[k];
    if (!ok && ++wrong <= 5) ADD_FAILURE() << "pixel (" << k % 320 << ", " << k / 320 << ") is " << int{pixels[k]};
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(TitleSceneTest, ShowsTwoFractalsWithTheirWordsAddedOneByOne) {
  Watch();
  ASSERT_TRUE(RunScene(TitleScene));
  ASSERT_EQ(flips.size(), 5u);

  const Word presents{SprPresents, 40, 50, SprPresents.width - 1};
  const Word kb{Spr64kb, 90, 90, Spr64kb.width - 1};
  const Word intro{SprIntro, 165, 91, SprIntro.width - 1};
  const Word called{SprCalled, 30, 50, SprCalled.width - 1};
  const Word logo{SprGroupLogo, 30, 90, LogoWithoutLastGlyph};  // stops before the last glyph
  ExpectFractalWithWords(flips[0].pixels, {presents});
  ExpectFractalWithWords(flips[1].pixels, {presents, kb});
  ExpectFractalWithWords(flips[2].pixels, {presents, kb, intro});
  ExpectFractalWithWords(flips[3].pixels, {called});
  ExpectFractalWithWords(flips[4].pixels, {called, logo});

  // Words are added over the same fractal; the second flash brings a new
  // one; the last picture stays in ScreenBuf for the zoom-out.
  int changedByWords = 0, changedByFlash = 0;
  for (int k = 0; k < Pixels; ++k) {
    changedByWords += flips[0].pixels[k] != flips[2].pixels[k] && flips[2].pixels[k] <= 192;
    changedByFlash += flips[2].pixels[k] != flips[3].pixels[k];
  }
  EXPECT_EQ(changedByWords, 0);
  EXPECT_GT(changedByFlash, Pixels / 2);
  EXPECT_TRUE(std::equal(ScreenBuf, ScreenBuf + Pixels, flips[4].pixels.begin()));

  // The frames flipped behind the flashes only appear as the fades back
  // bring them out; the others show at once in the saved palette.
  EXPECT_TRUE(AllWhite(flips[0].dac));
  EXPECT_TRUE(AllWhite(flips[3].dac));
  for (int f : {1, 2, 4}) EXPECT_EQ(flips[f].dac, SavedPal) << "flip " << f;
}

// Ticks a wait of n lasts: it ends at the first tick past mark + n.
constexpr double WaitLength(int n) { return n + 1; }
// Ticks a fade of `steps` steps lasts, at the platform's fixed time per step.
constexpr double FadeLength(int steps) {
  return static_cast<double>(steps) * pc::FadeStepTime / pc::TimerPeriod(0x5D37);
}

TEST_F(TitleSceneTest, PacesItselfWithItsSevenWaitsAndFourFades) {
  Watch();
  const std::int32_t start = CurrentTick();
  ASSERT_TRUE(RunScene(TitleScene));
  ASSERT_EQ(flips.size(), 5u);

  const double gaps[] = {
      FadeLength(300),                                      // start to "presents"
      WaitLength(10) + FadeLength(1000) + WaitLength(100),  // to "64kb"
      WaitLength(50),                                       // to "intro"
      WaitLength(100) + FadeLength(300),                    // to "Called"
      WaitLength(10) + FadeLength(1000) + WaitLength(50),   // to the logo
      WaitLength(100),                                      // to the end
  };
  std::vector<std::int32_t> times = {start};
  for (const ShownFlip& f : flips) times.push_back(f.tick);
  times.push_back(CurrentTick());
  for (int g = 0; g < 6; ++g) EXPECT_NEAR(times[g + 1] - times[g], gaps[g], 1.5) << "gap " << g;
}

TEST_F(TitleSceneTest, KeyPressedDuringTheFirstFadeBackEndsTheShowAfterTheNextWait) {
  Watch();
  const std::int32_t keyAt = CurrentTick() + 200;  // the fade back runs from about +86 to +336
  vm.onTimerInterrupt = [&] {
    if (CurrentTick() == keyAt) vm.PushKeystroke(AnyKey);
  };

  EXPECT_FALSE(RunScene(TitleScene));

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(vm.Stdout(), "Kiitos!\r\n");
  ASSERT_EQ(flips.size(), 1u);  // "64kb" was never drawn
  // The fade went on to its end, and the 100-tick wait after it ran out.
  EXPECT_EQ(ReadDac(), SavedPal);
  EXPECT_NEAR(CurrentTick() - flips[0].tick, WaitLength(10) + FadeLength(1000) + WaitLength(100), 1.5);
}

}  // namespace
}  // namespace opening_test
