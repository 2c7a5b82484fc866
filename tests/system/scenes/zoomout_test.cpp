// ZoomCopy's sampling, at the rectangles of the zoom-out and beyond them,
// and the zoom-out scene on the virtual PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "opening_machine.h"
#include "scenes/scenes.h"
#include "scenes/zoomout.h"

namespace opening_test {
namespace {

constexpr int Pixels = 64000;
constexpr std::uint8_t Untouched = 0xEE;

struct Rect {
  int x0, y0, x1, y1;
};

// The rectangle of zoom frame f.
Rect FrameRect(int f) { return {3 * f, 2 * f, 319 - 3 * f, 199 - 2 * f}; }

// Which source column each destination column of a rectangle shows, and
// which source row each destination row, read back from copies of three
// pictures that spell out their own coordinates.
struct Samples {
  std::vector<int> columns, rows;
};

Samples Sample(const Rect& r) {
  std::vector<std::uint8_t> low(65536), high(65536), row(65536);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      low[y * 320 + x] = static_cast<std::uint8_t>(x & 255);
      high[y * 320 + x] = static_cast<std::uint8_t>(x >> 8);
      row[y * 320 + x] = static_cast<std::uint8_t>(y);
    }
  }
  std::vector<std::uint8_t> toLow(65536, Untouched), toHigh(65536, Untouched), toRow(65536, Untouched);
  const auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
  ZoomCopy(low.data(), toLow.data(), u16(r.x0), u16(r.y0), u16(r.x1), u16(r.y1));
  ZoomCopy(high.data(), toHigh.data(), u16(r.x0), u16(r.y0), u16(r.x1), u16(r.y1));
  ZoomCopy(row.data(), toRow.data(), u16(r.x0), u16(r.y0), u16(r.x1), u16(r.y1));

  Samples s;
  for (int x = r.x0; x <= r.x1; ++x) s.columns.push_back(toHigh[r.y0 * 320 + x] * 256 + toLow[r.y0 * 320 + x]);
  for (int y = r.y0; y <= r.y1; ++y) s.rows.push_back(toRow[y * 320 + r.x0]);

  // Nearest sample: every row uses the same columns and every column the
  // same rows; and nothing outside the rectangle is written.
  int mismatched = 0, strayWrites = 0;
  for (int k = 0; k < 65536; ++k) {
    const int x = k % 320, y = k / 320;
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) {
      mismatched += toHigh[k] * 256 + toLow[k] != s.columns[x - r.x0] || toRow[k] != s.rows[y - r.y0];
    } else {
      strayWrites += toLow[k] != Untouched || toHigh[k] != Untouched || toRow[k] != Untouched;
    }
  }
  EXPECT_EQ(mismatched, 0);
  EXPECT_EQ(strayWrites, 0);
  return s;
}

TEST(ZoomCopyTest, Frame0CopiesRowForRowAndShowsColumn159Twice) {
  const Samples s = Sample(FrameRect(0));
  std::vector<int> rows(200), columns(320);
  for (int y = 0; y < 200; ++y) rows[y] = y;
  // u at column 160 lies just below 159.5; column 319 never shows.
  for (int x = 0; x < 320; ++x) columns[x] = x <= 159 ? x : x - 1;
  EXPECT_EQ(s.rows, rows);
  EXPECT_EQ(s.columns, columns);
}

TEST(ZoomCopyTest, Frame1Column160ShowsSourceColumn160) {
  // x0 = 3 and 314 columns: destination column 160 is 157 steps of 319/314
  // in, exactly 159.5. The 6-byte accumulator lands just above it.
  const Samples s = Sample(FrameRect(1));
  EXPECT_EQ(s.columns[160 - 3], 160);
  EXPECT_EQ(s.columns.front(), 0);
  EXPECT_EQ(s.rows.front(), 0);
  EXPECT_EQ(s.rows.back(), 199);

  // The case tells the accumulators apart: in double precision the same
  // sum lands just below and takes column 159.
  double u = 0;
  for (int step = 0; step < 157; ++step) u += 319.0 / 314;
  EXPECT_EQ(std::nearbyint(u), 159.0);
}

TEST(ZoomCopyTest, Frame49SamplesTheListedRowsAndColumns) {
  const Samples s = Sample(FrameRect(49));
  EXPECT_EQ(s.rows, (std::vector<int>{0, 66, 133, 199}));
  EXPECT_EQ(s.columns, (std::vector<int>{0,   12,  25,  37,  49,  61,  74,  86,  98,  110, 123, 135, 147,
                                         160, 172, 184, 196, 209, 221, 233, 245, 258, 270, 282, 294, 307}));
}

TEST(ZoomCopyTest, EveryFrameSpansSourceRows0To199AndStopsShortOfColumn319) {
  for (int f = 0; f < 50; ++f) {
    SCOPED_TRACE(f);
    const Rect r = FrameRect(f);
    const Samples s = Sample(r);
    const int w = r.x1 - r.x0 + 1;
    EXPECT_EQ(s.rows.front(), 0);
    EXPECT_EQ(s.rows.back(), 199);
    EXPECT_EQ(s.columns.front(), 0);
    EXPECT_EQ(s.columns.back(), std::lround(319.0 * (w - 1) / w));
    EXPECT_TRUE(std::is_sorted(s.columns.begin(), s.columns.end()));
    EXPECT_TRUE(std::is_sorted(s.rows.begin(), s.rows.end()));
  }
}

TEST(ZoomCopyTest, OneRowRectangleCopiesSourceRow0) {
  // Outside the contract (its row step would divide by zero): the one row
  // samples source row 0, across the same columns as any 31-wide copy.
  const Samples one = Sample({10, 50, 40, 50});
  const Samples two = Sample({10, 50, 40, 51});
  EXPECT_EQ(one.rows, (std::vector<int>{0}));
  EXPECT_EQ(one.columns, two.columns);
}

class ZoomOutSceneTest : public OpeningMachine {
 protected:
  // The title's last picture, with no black pixel in it.
  void SetUp() override {
    OpeningMachine::SetUp();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) ScreenBuf[y * 320 + x] = static_cast<std::uint8_t>(1 + (x * 7 + y * 3) % 250);
    }
    ScreenBuf[65535] = Untouched;
    picture.assign(ScreenBuf, ScreenBuf + Pixels);
  }

  std::uint8_t Source(int x, int y) const { return picture[y * 320 + x]; }

  std::vector<std::uint8_t> picture;
};

TEST_F(ZoomOutSceneTest, Shows50ShrinkingFramesAt70HzThenABlackOne) {
  std::vector<std::vector<std::uint8_t>> frames;
  std::uint64_t flipsSeen = Flips();
  vm.onDisplayedFrame = [&](const pc::DisplayedFrame& frame) {
    if (Flips() == flipsSeen) return;
    flipsSeen = Flips();
    frames.emplace_back(frame.pixels.begin(), frame.pixels.end());
  };
  const auto dac = ReadDac();
  const std::uint64_t flipsBefore = Flips(), retracesBefore = vm.RetracesBegun();

  ASSERT_TRUE(RunScene(ZoomOutScene));

  EXPECT_EQ(Flips() - flipsBefore, 51u);
  EXPECT_LE(vm.RetracesBegun() - retracesBefore, 51u);  // one frame per retrace
  ASSERT_EQ(frames.size(), 50u);
  for (int f = 0; f < 50; ++f) {
    SCOPED_TRACE(f);
    const Rect r = FrameRect(f);
    int outside = 0, blackInside = 0;
    for (int k = 0; k < Pixels; ++k) {
      const int x = k % 320, y = k / 320;
      const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
      outside += !inside && frames[f][k] != 0;
      blackInside += inside && frames[f][k] == 0;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(blackInside, 0);
    const int w = r.x1 - r.x0 + 1;
    const auto right = static_cast<int>(std::lround(319.0 * (w - 1) / w));
    EXPECT_EQ(frames[f][r.y0 * 320 + r.x0], Source(0, 0));
    EXPECT_EQ(frames[f][r.y1 * 320 + r.x0], Source(0, 199));
    EXPECT_EQ(frames[f][r.y1 * 320 + r.x1], Source(right, 199));
  }

  pc::DisplayedFrame last;
  vm.CaptureDisplay(last);
  EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](std::uint8_t p) { return p == 0; }));
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), TextureBuf));
  EXPECT_TRUE(std::all_of(ScreenBuf, ScreenBuf + 65535, [](std::uint8_t p) { return p == 0; }));
  EXPECT_EQ(ScreenBuf[65535], Untouched);
  EXPECT_EQ(ReadDac(), dac);
}

}  // namespace
}  // namespace opening_test
