#include "video/screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/demo.h"
#include "platform/pc.h"
#include "support/virtual_pc.h"

namespace {

class ScreenTest : public VirtualPcTest {
 protected:
  ScreenTest() : buffer(65536, 0) {
    ScreenBuf = buffer.data();
    SetGraphicsMode();
    vm.onDisplayedFrame = [this](const pc::DisplayedFrame& f) { shown.push_back(f.pixels); };
  }
  ~ScreenTest() override { ScreenBuf = nullptr; }

  std::vector<std::uint8_t> buffer;
  std::vector<std::array<std::uint8_t, pc::VideoMemorySize>> shown;
};

TEST_F(ScreenTest, ModeSetClearsTheScreenWithEntryZeroBlack) {
  std::uint8_t r, g, b;
  pc::Out(pc::DacReadIndexPort, 0);
  r = pc::In(pc::DacDataPort);
  g = pc::In(pc::DacDataPort);
  b = pc::In(pc::DacDataPort);
  EXPECT_EQ(r + g + b, 0);
  vm.AdvanceTo(pc::RetracePeriod);
  ASSERT_EQ(shown.size(), 1u);
  for (std::uint8_t p : shown[0]) ASSERT_EQ(p, 0);
}

TEST_F(ScreenTest, AFrameIsSeenOnlyOnceFlipped) {
  buffer[5] = 9;
  vm.AdvanceTo(pc::RetracePeriod);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back()[5], 0);  // drawn, not flipped
  FlipScreen();
  FlipScreen();  // an unchanged buffer flipped twice shows the same picture
  vm.AdvanceTo(3 * pc::RetracePeriod);
  EXPECT_EQ(shown.back()[5], 9);
}

TEST_F(ScreenTest, BytesPastThePictureNeverReachTheScreen) {
  for (std::size_t i = 64000; i < 65536; ++i) buffer[i] = 0xAA;
  buffer[63999] = 7;
  FlipScreen();
  vm.AdvanceTo(2 * pc::RetracePeriod);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back()[63999], 7);
  for (std::size_t i = 0; i < 63999; ++i) ASSERT_EQ(shown.back()[i], 0);
}

TEST_F(ScreenTest, FlipsArePacedToOnePerRetrace) {
  // The first flip goes out at once; every further one waits for a new
  // retrace, so ten flips span nine retrace periods.
  const pc::Time start = vm.Now();
  for (int i = 0; i < 10; ++i) FlipScreen();
  EXPECT_EQ(vm.VideoWrites(), 10u);
  EXPECT_EQ(vm.Now() - start, 9 * pc::RetracePeriod);
}

TEST_F(ScreenTest, WaitRetraceWaitsForTheNextRetraceNotTheCurrentOne) {
  // During a retrace: the one under way is let finish first.
  vm.AdvanceTo(pc::RetracePeriod + 10);
  ASSERT_TRUE(pc::In(pc::InputStatusPort) & pc::VerticalRetraceBit);
  WaitRetrace();
  EXPECT_EQ(vm.Now(), 2 * pc::RetracePeriod);
  // Outside a retrace: returns at the start of the next.
  vm.AdvanceTo(2 * pc::RetracePeriod + pc::RetracePeriod / 2);
  WaitRetrace();
  EXPECT_EQ(vm.Now(), 3 * pc::RetracePeriod);
  EXPECT_TRUE(pc::In(pc::InputStatusPort) & pc::VerticalRetraceBit);
}

TEST_F(ScreenTest, TextModeBlanksThePicture) {
  buffer[0] = 5;
  FlipScreen();
  SetTextMode();
  const auto framesBefore = vm.DisplayedFrames();
  vm.AdvanceTo(vm.Now() + 5 * pc::RetracePeriod);
  EXPECT_EQ(vm.DisplayedFrames(), framesBefore);  // nothing is shown in text mode
  EXPECT_EQ(vm.VideoMode(), pc::TextMode);
}

}  // namespace
