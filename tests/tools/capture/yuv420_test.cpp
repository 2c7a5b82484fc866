// Frames at the video's size in 4:2:0, made from the show's own frames:
// compared, pixel for pixel, with the conversion done the long way (each
// output pixel's colour from the DAC, its chroma averaged over the four
// pixels of its sample).
#include "tools/capture/yuv420.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "driver/timing.h"
#include "formats/y4m.h"
#include "platform/virtual/virtual_card.h"
#include "platform/virtual/virtual_machine.h"
#include "support/program_globals.h"
#include "tools/capture/mp4.h"

namespace {

// One frame from the middle of each scene of the show, by the ticks of a
// capture's report.
const std::map<std::string, std::int64_t>& SceneTicks() {
  static const std::map<std::string, std::int64_t> ticks = {
      {"dissolve", 700},          {"title", 2000},          {"zoom-out", 2545},      {"landscape", 3000},
      {"plasma landscape", 4500}, {"landscape back", 5800}, {"plasma caption", 6800}};
  return ticks;
}

const std::map<std::string, pc::DisplayedFrame>& SceneFrames() {
  static const std::map<std::string, pc::DisplayedFrame> frames = [] {
    std::map<std::string, pc::DisplayedFrame> taken;
    pc::VirtualMachine machine;
    pc::VirtualCard chip;
    machine.SetOpl2(&chip);
    machine.onDisplayedFrame = [&](const pc::DisplayedFrame& frame) {
      for (const auto& [scene, tick] : SceneTicks()) {
        if (!taken.count(scene) && CurrentTick() > tick) taken[scene] = frame;
      }
    };
    support::RunShow(machine);
    return taken;
  }();
  return frames;
}

// The long way: every output pixel's colour, then every chroma sample as
// the rounded mean of its four pixels.
std::vector<std::uint8_t> Expected(const pc::DisplayedFrame& frame, capture::VideoSize size) {
  const int w = size.width, h = size.height;
  std::vector<std::array<std::uint8_t, 3>> pixel(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The source pixel under the output pixel's centre.
      const int sx = static_cast<int>((x + 0.5) * 320 / w), sy = static_cast<int>((y + 0.5) * 200 / h);
      const std::uint8_t* entry = &frame.dac[frame.pixels[sy * 320 + sx] * 3];
      pixel[static_cast<std::size_t>(y) * w + x] =
          frame.mode == pc::GraphicsMode
              ? formats::RgbToYCbCr(pc::DacTo8Bit(entry[0]), pc::DacTo8Bit(entry[1]), pc::DacTo8Bit(entry[2]))
              : formats::RgbToYCbCr(0, 0, 0);
    }
  }
  std::vector<std::uint8_t> out;
  for (const auto& p : pixel) out.push_back(p[0]);
  for (int c = 1; c <= 2; ++c) {
    for (int y = 0; y < h; y += 2) {
      for (int x = 0; x < w; x += 2) {
        int sum = 2;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) sum += pixel[static_cast<std::size_t>(y + dy) * w + x + dx][c];
        }
        out.push_back(static_cast<std::uint8_t>(sum / 4));
      }
    }
  }
  return out;
}

TEST(Yuv420, AFrameOfEachSceneAtEverySizeIsTheExactConversion) {
  ASSERT_EQ(SceneFrames().size(), SceneTicks().size());
  for (const capture::VideoSize size : capture::VideoSizes) {
    const capture::Yuv420Scaler scaler(size);
    ASSERT_EQ(scaler.FrameBytes(), static_cast<std::size_t>(size.width) * size.height * 3 / 2);
    std::vector<std::uint8_t> made(scaler.FrameBytes());
    for (const auto& [scene, frame] : SceneFrames()) {
      scaler.Convert(frame, made.data());
      const std::vector<std::uint8_t> expected = Expected(frame, size);
      std::size_t differences = 0, first = 0;
      for (std::size_t i = 0; i < made.size(); ++i) {
        if (made[i] != expected[i] && differences++ == 0) first = i;
      }
      EXPECT_EQ(differences, 0u) << scene << " at " << size.width << "x" << size.height << ", first at byte " << first;
    }
  }
}

TEST(Yuv420, BlocksCoverTheFrameInWholePixelsAtEverySize) {
  // A frame of one-pixel columns and rows in alternating colours: the
  // block edges in the luma plane fall where the pixel centres say, and
  // every source pixel gets at least one output pixel.
  pc::DisplayedFrame frame;
  frame.mode = pc::GraphicsMode;
  for (int i = 0; i < 320 * 200; ++i) frame.pixels[i] = static_cast<std::uint8_t>(((i % 320) + (i / 320)) % 2);
  frame.dac[3] = frame.dac[4] = frame.dac[5] = 63;  // entry 1 white, entry 0 black
  const std::map<int, std::vector<int>> blockWidths = {{1600, {5}}, {2880, {9}}, {3200, {10}}};
  const std::map<int, std::vector<int>> blockHeights = {{1200, {6}}, {2160, {10, 11}}, {2400, {12}}};
  for (const capture::VideoSize size : capture::VideoSizes) {
    const capture::Yuv420Scaler scaler(size);
    std::vector<std::uint8_t> out(scaler.FrameBytes());
    scaler.Convert(frame, out.data());
    auto runs = [](const std::vector<std::uint8_t>& line) {
      std::vector<int> lengths{1};
      for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == line[i - 1]) {
          ++lengths.back();
        } else {
          lengths.push_back(1);
        }
      }
      return lengths;
    };
    std::vector<std::uint8_t> row(out.begin(), out.begin() + size.width), column;
    for (int y = 0; y < size.height; ++y) column.push_back(out[static_cast<std::size_t>(y) * size.width]);
    const std::vector<int> across = runs(row), down = runs(column);
    EXPECT_EQ(across.size(), 320u);
    EXPECT_EQ(down.size(), 200u);
    for (int length : across)
      EXPECT_NE(std::count(blockWidths.at(size.width).begin(), blockWidths.at(size.width).end(), length), 0) << length;
    for (int length : down)
      EXPECT_NE(std::count(blockHeights.at(size.height).begin(), blockHeights.at(size.height).end(), length), 0)
          << length;
    EXPECT_EQ(row[0], 16);  // black, limited range
    EXPECT_EQ(row[blockWidths.at(size.width)[0]], 235);
  }
}

TEST(Mp4Encoder, SixtyFramesASecondShowThePictureOnScreenAtEachInstant) {
  // Of every seven displayed frames, the six that are on screen at the
  // instants k / 60 s: frame floor(7k / 6).
  const std::vector<int> expected = {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(capture::Mp4Encoder::Repeats(i, 60), expected[i]) << i;
    EXPECT_EQ(capture::Mp4Encoder::Repeats(i, 70), 1) << i;
  }
  int total = 0;
  for (std::uint64_t i = 0; i < 10643; ++i) total += capture::Mp4Encoder::Repeats(i, 60);
  EXPECT_EQ(total, (10643 * 60 + 69) / 70);
}

}  // namespace
