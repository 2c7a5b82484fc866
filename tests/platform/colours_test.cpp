// How every display and file turns a frame's indices into colours: the
// DAC's six bits stretched to eight in the graphics mode, black in text
// mode whatever the DAC holds, and the two 32-bit layouts the displays take.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/machine.h"

namespace {

pc::DisplayedFrame FrameWithDac() {
  pc::DisplayedFrame frame;
  frame.mode = pc::GraphicsMode;
  for (int i = 0; i < 768; ++i) frame.dac[i] = static_cast<std::uint8_t>((i * 7) % 64);
  frame.dac[0] = 63, frame.dac[1] = 32, frame.dac[2] = 0;  // entry 0: full red, half green, no blue
  return frame;
}

TEST(Colours, TheGraphicsModeShowsTheDacStretchedToEightBits) {
  const pc::DisplayedFrame frame = FrameWithDac();
  const pc::Colours colours = pc::FrameColours(frame);
  EXPECT_EQ(colours[0].r, 255);
  EXPECT_EQ(colours[0].g, 130);  // 32 * 255 / 63, rounded
  EXPECT_EQ(colours[0].b, 0);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(colours[i].r, pc::DacTo8Bit(frame.dac[i * 3])) << i;
    ASSERT_EQ(colours[i].g, pc::DacTo8Bit(frame.dac[i * 3 + 1])) << i;
    ASSERT_EQ(colours[i].b, pc::DacTo8Bit(frame.dac[i * 3 + 2])) << i;
  }
}

TEST(Colours, TextModeShowsEveryIndexBlack) {
  pc::DisplayedFrame frame = FrameWithDac();
  frame.mode = pc::TextMode;
  for (const pc::Rgb& c : pc::FrameColours(frame)) ASSERT_TRUE(c.r == 0 && c.g == 0 && c.b == 0);
}

TEST(Colours, TheWordsHoldTheComponentsInTheirDisplaysOrder) {
  const pc::Rgb c{0x11, 0x22, 0x33};
  EXPECT_EQ(pc::ArgbWord(c), 0xFF112233u);
  // A canvas reads the word from memory byte by byte: R, G, B, then A.
  const std::uint32_t word = pc::RgbaBytesWord(c);
  std::uint8_t bytes[4];
  std::memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_EQ(bytes[2], 0x33);
  EXPECT_EQ(bytes[3], 0xFF);
}

}  // namespace
