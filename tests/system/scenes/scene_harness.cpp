/*
 * Runs a scene on the virtual PC and collects what it shows. RecordFrames hooks the display
 * callback, RunUntilExit runs the scene and notes whether it ended the program, and the Expect
 * functions then check the records. TearDown depends on that note to decide whether Shutdown is
 * still due.
 */
#include "scene_harness.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "driver/demo.h"
#include "driver/timing.h"
#include "support/program_globals.h"
#include "textures/random.h"
#include "video/screen.h"

namespace scene_test {

void SceneTest::SetUp() {
  InitDemo();
  // As after the scene before: a black frame just presented, at the start
  // of a retrace.
  vm.AdvanceTo(0);
  FillScreen(0);
  FlipScreen();
}

void SceneTest::TearDown() {
  // Cleared first, so that frames displayed during Shutdown no longer reach a recorder.
  vm.onDisplayedFrame = nullptr;
  vm.onTimerInterrupt = nullptr;
  if (!ended_) RunUntilExit([] { Shutdown(); });
}

bool SceneTest::RunUntilExit(const std::function<void()>& body) {
  const std::optional<int> code = support::RunUntilExit(body);
  if (!code) return false;
  EXPECT_EQ(*code, 0);
  ended_ = true;
  return true;
}

void SceneTest::RecordFrames(std::vector<FrameRecord>& frames, std::function<void(FrameRecord&)> extra) {
  // The callback holds frames by reference, so the vector must outlive it; extra is copied.
  vm.onDisplayedFrame = [this, &frames, extra](const pc::DisplayedFrame& shown) {
    if (slowdown_ != 0) TickCount.fetch_add(slowdown_);
    FrameRecord r;
    r.tick = CurrentTick();
    r.flips = vm.VideoWrites();
    r.dac = shown.dac;
    if (extra) extra(r);
    frames.push_back(r);
  };
}

void SceneTest::ExpectFadedOutAndCleared(const std::vector<FrameRecord>& frames) {
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(std::all_of(frames.back().dac.begin(), frames.back().dac.end(), [](std::uint8_t c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(ScreenBuf, ScreenBuf + 65535, [](std::uint8_t v) { return v == 0; }));
  EXPECT_EQ(ScreenBuf[65535], LastByteMarker);
  pc::DisplayedFrame shown;
  vm.CaptureDisplay(shown);
  EXPECT_TRUE(std::all_of(shown.pixels.begin(), shown.pixels.end(), [](std::uint8_t v) { return v == 0; }));
}

void ExpectFadeStepsPerFrame(const std::vector<FrameRecord>& frames, int component, std::uint8_t initial,
                             std::int32_t start, std::int32_t after) {
  int steps = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const int expected = std::max(0, initial - steps);
    ASSERT_EQ(frames[k].dac[component], expected) << "frame " << k << " at tick " << frames[k].tick;
    // Counted after the check: with after 930 and initial 63, records at 930, 931 and 932 ticks
    // past start must hold 63, 63 and 62.
    if (frames[k].tick - start > after) ++steps;
  }
}

void FillTextureWithColumnNumbersOnRow128() {
  std::memset(TextureBuf, 0, BufferSize);
  for (int column = 0; column < 256; ++column) TextureBuf[128 * 256 + column] = static_cast<std::uint8_t>(column);
}

void FillTextureWithCellHashes() {
  for (std::uint32_t o = 0; o < BufferSize; ++o) {
    // The 32-bit product wraps, and its top byte is folded into 1..192: offset 1 gives 158 % 192 +
    // 1 = 159.
    TextureBuf[o] = static_cast<std::uint8_t>(((o * 2654435761u) >> 24) % 192 + 1);
  }
}

void FillScreen(std::uint8_t v) { std::memset(ScreenBuf, v, BufferSize); }

}  // namespace scene_test
