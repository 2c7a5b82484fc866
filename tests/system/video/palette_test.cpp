#include "video/palette.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "support/virtual_pc.h"

namespace {

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb Entry(int i) {
  std::uint8_t r, g, b;
  GetDacEntry(static_cast<std::uint8_t>(i), r, g, b);
  return {r, g, b};
}

Palette ReadDac() {
  Palette p;
  for (int i = 0; i < 256; ++i) GetDacEntry(static_cast<std::uint8_t>(i), p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
  return p;
}

void LoadDac(const Palette& p) {
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<std::uint8_t>(i), p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
}

class PaletteTest : public VirtualPcTest {
 protected:
  // Lets the BIOS timer tick every millisecond, so that onTimerInterrupt
  // can look at the DAC between fade steps.
  void TickEveryMillisecond() {
    pc::Out(pc::PitChannel0Port, 1193 & 0xFF);
    pc::Out(pc::PitChannel0Port, 1193 >> 8);
    vm.AdvanceTo(pc::TimerPeriod(65536));  // the period under way ends first
    start = vm.Now();
  }
  pc::Time start = 0;
};

TEST_F(PaletteTest, DacKeepsSixBitsAndAdvancesAfterThreeBytes) {
  // One index selection, then six data bytes: entries 10 and 11.
  pc::Out(pc::DacWriteIndexPort, 10);
  for (std::uint8_t v : {0x41, 0xFF, 0x3F, 0x80, 0x01, 0xC2}) pc::Out(pc::DacDataPort, v);
  EXPECT_EQ(Entry(10), (Rgb{0x01, 0x3F, 0x3F}));
  EXPECT_EQ(Entry(11), (Rgb{0x00, 0x01, 0x02}));
  // Reading advances too, and wraps from 255 to 0.
  SetDacEntry(255, 1, 2, 3);
  SetDacEntry(0, 4, 5, 6);
  pc::Out(pc::DacReadIndexPort, 255);
  int values[6];
  for (int& v : values) v = pc::In(pc::DacDataPort);
  EXPECT_EQ(std::vector<int>(values, values + 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(PaletteTest, GradientPaletteCheckValues) {
  SetDacEntry(0, 7, 8, 9);
  SetGradientPalette();
  EXPECT_EQ(Entry(0), (Rgb{7, 8, 9}));  // not touched
  const std::pair<int, Rgb> expected[] = {
      {1, {0, 0, 0}},      {2, {0, 0, 1}},      {64, {0, 0, 63}},    {65, {0, 0, 63}}, {66, {1, 1, 63}},
      {128, {63, 63, 63}}, {129, {63, 63, 63}}, {160, {32, 32, 32}}, {192, {0, 0, 0}}, {193, {0, 1, 0}},
      {220, {0, 28, 0}},   {254, {0, 62, 0}},   {255, {0, 63, 0}},
  };
  for (const auto& [i, rgb] : expected) EXPECT_EQ(Entry(i), rgb) << "entry " << i;
}

TEST_F(PaletteTest, SunColoursAndBlackTopRange) {
  SetGradientPalette();
  SetSunColours();
  EXPECT_EQ(Entry(251), (Rgb{0, 59, 0}));
  EXPECT_EQ(Entry(252), (Rgb{63, 63, 0}));
  EXPECT_EQ(Entry(253), (Rgb{63, 50, 0}));
  EXPECT_EQ(Entry(254), (Rgb{63, 40, 0}));
  EXPECT_EQ(Entry(255), (Rgb{0, 63, 0}));
  BlackenTopRange();
  for (int e = 193; e <= 255; ++e) EXPECT_EQ(Entry(e), (Rgb{0, 0, 0})) << e;
  EXPECT_EQ(Entry(192), (Rgb{0, 0, 0}));
  EXPECT_EQ(Entry(191), (Rgb{1, 1, 1}));
}

TEST_F(PaletteTest, FadeStepLowersEachComponentByOneUntilBlack) {
  SetGradientPalette();
  SetDacEntry(0, 63, 0, 1);
  FadeStep();
  EXPECT_EQ(Entry(0), (Rgb{62, 0, 0}));
  EXPECT_EQ(Entry(70), (Rgb{4, 4, 62}));
  for (int i = 1; i < 63; ++i) FadeStep();
  EXPECT_EQ(ReadDac(), Palette{});
  FadeStep();  // black stays black
  EXPECT_EQ(ReadDac(), Palette{});
}

TEST_F(PaletteTest, ReadPaletteCopiesTheDac) {
  SetGradientPalette();
  SetSunColours();
  ReadPalette();
  EXPECT_EQ(SavedPal, ReadDac());
}

TEST_F(PaletteTest, FadeEndsExactlyOnTheTarget) {
  // From the gradient palette to an awkward target, in step counts whose
  // increments are not exact binary fractions.
  Palette target;
  for (int k = 0; k < 768; ++k) target[k] = static_cast<std::uint8_t>((k * 37 + 11) % 64);
  for (std::uint16_t steps : {1, 3, 7, 300, 1000}) {
    SetGradientPalette();
    SetDacEntry(0, 0, 0, 0);
    FadeToPalette(target, steps);
    EXPECT_EQ(ReadDac(), target) << steps << " steps";
  }
}

TEST_F(PaletteTest, FadeWithZeroStepsChangesNothing) {
  SetGradientPalette();
  const Palette before = ReadDac();
  const auto frames = vm.DisplayGeneration();
  Palette white;
  white.fill(63);
  FadeToPalette(white, 0);
  EXPECT_EQ(ReadDac(), before);
  EXPECT_EQ(vm.DisplayGeneration(), frames);  // not one DAC write
  EXPECT_EQ(vm.Now(), 0);                     // and no time spent
}

TEST_F(PaletteTest, FadeRunsThroughEvenStepsWithTheMachinesPace) {
  // Black to white in 300 steps: after each step every component has
  // moved by about 63/300; the whole fade takes 300 fade-step times.
  Palette black{}, white;
  white.fill(63);
  LoadDac(black);
  TickEveryMillisecond();
  int stepsSeen = 0;
  std::uint8_t lastRed = 0;
  bool monotonic = true;
  vm.onTimerInterrupt = [&] {
    const std::uint8_t red = Entry(100).r;
    monotonic = monotonic && red >= lastRed;
    lastRed = red;
    ++stepsSeen;
  };
  FadeToPalette(white, 300);
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(ReadDac(), white);
  EXPECT_EQ(vm.Now() - start, 300 * pc::FadeStepTime);
  EXPECT_NEAR(pc::Seconds(vm.Now() - start), 1.5, 1e-9);
  EXPECT_GT(stepsSeen, 1000);
}

TEST_F(PaletteTest, FadeHalfwayValuesFollowTheAccumulator) {
  // 0 -> 63 in 2 steps: 31.5 after the first step rounds to the even 32.
  // 0 -> 1 in 2 steps: 0.5 rounds to 0. Both then reach the target.
  Palette target{};
  target[0] = 63;  // entry 0 red
  target[3] = 1;   // entry 1 red
  LoadDac(Palette{});
  TickEveryMillisecond();
  std::vector<Rgb> afterFirstStep;
  vm.onTimerInterrupt = [&] {
    if (afterFirstStep.empty()) afterFirstStep = {Entry(0), Entry(1)};
  };
  FadeToPalette(target, 2);
  ASSERT_EQ(afterFirstStep.size(), 2u);
  EXPECT_EQ(afterFirstStep[0].r, 32);
  EXPECT_EQ(afterFirstStep[1].r, 0);
  EXPECT_EQ(Entry(0).r, 63);
  EXPECT_EQ(Entry(1).r, 1);
}

}  // namespace
