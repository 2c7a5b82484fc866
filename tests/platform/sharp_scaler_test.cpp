#include "platform/sharp_scaler.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// A frame whose pixel (x, y) has colour index (x + y) & 1: a checkerboard
// of pure red and pure blue, the hardest case for a scaler.
pc::DisplayedFrame Checkerboard() {
  pc::DisplayedFrame f;
  f.mode = pc::GraphicsMode;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) f.pixels[y * 320 + x] = static_cast<std::uint8_t>((x + y) & 1);
  }
  f.dac.fill(0);
  f.dac[0] = 63;  // entry 0 red
  f.dac[5] = 63;  // entry 1 blue
  return f;
}

constexpr std::uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF;

std::vector<std::uint32_t> Scale(const pc::DisplayedFrame& f, int w, int h) {
  pc::SharpScaler s;
  s.Resize(w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
  s.Scale(f, out.data(), w);
  return out;
}

TEST(SharpScaler, WholeNumberScalesAreExactNearestNeighbour) {
  const auto f = Checkerboard();
  for (auto [w, h] : {std::pair{320, 200}, {960, 600}, {640, 800}}) {
    const auto out = Scale(f, w, h);
    const int kx = w / 320, ky = h / 200;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t expected = ((x / kx + y / ky) & 1) ? Blue : Red;
        ASSERT_EQ(out[static_cast<std::size_t>(y) * w + x], expected) << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
}

TEST(SharpScaler, OtherScalesBlendOnlyAtTheSeams) {
  // 960 x 720: three times across, 3.6 times down. Every source row covers
  // three or four output rows and at most one output row per seam is mixed.
  const auto f = Checkerboard();
  const auto out = Scale(f, 960, 720);
  int mixedRows = 0;
  for (int y = 0; y < 720; ++y) {
    const std::uint32_t c = out[static_cast<std::size_t>(y) * 960];
    if (c != Red && c != Blue) ++mixedRows;
    // Across, the scale is whole: every three columns repeat one colour.
    for (int x = 0; x < 960; x += 3) {
      ASSERT_EQ(out[static_cast<std::size_t>(y) * 960 + x], out[static_cast<std::size_t>(y) * 960 + x + 2]);
    }
  }
  EXPECT_GT(mixedRows, 0);
  EXPECT_LE(mixedRows, 199);
  EXPECT_EQ(out[0], Red);
  EXPECT_EQ(out.back(), Red);  // (319, 199) is red: 518 is even
}

TEST(SharpScaler, TextModeIsBlackAndTheDacIsApplied) {
  auto f = Checkerboard();
  f.mode = pc::TextMode;
  for (std::uint32_t p : Scale(f, 400, 300)) ASSERT_EQ(p, 0xFF000000u);
  f = Checkerboard();
  f.dac[0] = 32;  // entry 0 half red
  EXPECT_EQ(Scale(f, 320, 200)[0], 0xFF000000u | (((32 * 255 + 31) / 63) << 16));
}

// Where a window puts the picture: the largest 4:3 rectangle, centred,
// the bars split evenly (an odd pixel to the right or below).
TEST(SharpScaler, ThePictureIsTheLargestCentred4By3Rectangle) {
  struct Case {
    int width, height;
    pc::PictureRect expected;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},   {1280, 1024, {0, 32, 1280, 960}},   {1000, 600, {100, 0, 800, 600}},
      {700, 900, {0, 187, 700, 525}}, {1921, 1080, {240, 0, 1440, 1080}}, {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const pc::PictureRect r = pc::FourByThree(c.width, c.height);
    EXPECT_EQ(r.x, c.expected.x) << c.width << " x " << c.height;
    EXPECT_EQ(r.y, c.expected.y) << c.width << " x " << c.height;
    EXPECT_EQ(r.width, c.expected.width) << c.width << " x " << c.height;
    EXPECT_EQ(r.height, c.expected.height) << c.width << " x " << c.height;
  }
}

// A window's first size: the largest multiple of 320 x 240 within three
// quarters of the desktop's usable area, at least 1 and at most 6.
TEST(SharpScaler, TheStartingScaleSuitsTheDesktop) {
  EXPECT_EQ(pc::StartingScale(1920, 1040), 3);
  EXPECT_EQ(pc::StartingScale(2560, 1400), 4);
  EXPECT_EQ(pc::StartingScale(1366, 728), 2);
  EXPECT_EQ(pc::StartingScale(800, 600), 1);
  EXPECT_EQ(pc::StartingScale(200, 100), 1);
  EXPECT_EQ(pc::StartingScale(7680, 4320), 6);
}

}  // namespace
