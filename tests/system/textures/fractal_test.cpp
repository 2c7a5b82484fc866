// The midpoint-displacement fractal: whole pictures of the sizes the show
// uses, small areas worked out by hand (which fix the corner order, the
// order of the edges, the centre rule and the depth-first recursion), and
// single edges with chosen random draws (the average, the displacement,
// truncation and both clamps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "textures/fractal.h"
#include "textures/random.h"

namespace {

constexpr std::size_t BufferBytes = 65536;

// The seed that the next draw turns into `next`: (next - 1) / 134775813
// modulo 2^32, through the multiplier's inverse.
std::uint32_t SeedBefore(std::uint32_t next) {
  const std::uint32_t m = 134775813;
  std::uint32_t inverse = m;  // Newton's iteration doubles the correct low bits
  for (int i = 0; i < 5; ++i) inverse *= 2 - m * inverse;
  return (next - 1) * inverse;
}

// Makes the next real draw return exactly k / 2^32.
void NextRealIs(std::uint32_t k) { RandSeed = SeedBefore(k ^ 0x80000000u); }

TEST(MakeFractal, FillsTheShowsAreasWithIndices1To192) {
  struct Case {
    std::int16_t maxY, maxX;
    std::size_t bytes;
  };
  for (const Case c : {Case{199, 319, 64000}, Case{255, 255, 65536}}) {
    // Old contents must not survive: 0xFF is no fractal value.
    std::vector<std::uint8_t> buffer(BufferBytes, 0xFF);
    std::fill(buffer.begin() + c.bytes, buffer.end(), 0xA5);
    RandSeed = 0x1234;
    MakeFractal(buffer.data(), c.maxY, c.maxX);
    for (std::size_t i = 0; i < c.bytes; ++i) {
      ASSERT_GE(buffer[i], 1) << "offset " << i;
      ASSERT_LE(buffer[i], 192) << "offset " << i;
    }
    // The 320 x 200 picture leaves the bytes past its 64,000 alone.
    for (std::size_t i = c.bytes; i < BufferBytes; ++i) ASSERT_EQ(buffer[i], 0xA5) << "offset " << i;
  }
}

TEST(MakeFractal, SmallAreasWorkedOutByHand) {
  struct Case {
    std::uint32_t seed;
    std::int16_t maxY, maxX;
    std::vector<std::vector<int>> rows;
    std::uint32_t seedAfter;  // fixes the number of draws
  };
  const Case cases[] = {
      // Three by one: the corners are drawn twice each (1, 7, 166, 39:
      // the last draw for a corner wins); the top edge's midpoint is
      // (39 + 166) / 2 + (0.7729 - 0.5) * 2 * 2 = 103.59; the right and
      // left edges are one corner long and draw nothing: five draws.
      {0, 0, 2, {{39, 103, 166}}, 0x45DE2B0D},
      // Three by three: corners 1, 7, 166, 39 clockwise from the top left,
      // then the top, right, bottom and left midpoints, the centre the
      // plain average (1 + 7 + 166 + 39) / 4 = 53.
      {0, 2, 2, {{1, 5, 7}, {20, 53, 85}, {39, 103, 166}}, 0x296B6D78},
      {0,
       4,
       4,
       {{1, 4, 6, 6, 7}, {12, 20, 31, 37, 44}, {21, 37, 53, 68, 83}, {31, 54, 80, 101, 125}, {39, 71, 105, 135, 166}},
       0x53F2ED8C},
      // Seven by five: rectangles that are split along one side only, and
      // midpoints shared by neighbouring quarters.
      {0x12345678,
       4,
       6,
       {{153, 139, 128, 121, 107, 101, 92},
        {159, 146, 141, 133, 121, 116, 109},
        {165, 154, 150, 147, 138, 133, 127},
        {174, 165, 163, 159, 151, 148, 144},
        {182, 172, 170, 168, 163, 162, 164}},
       0x20189722},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer(BufferBytes, 0);
    RandSeed = c.seed;
    MakeFractal(buffer.data(), c.maxY, c.maxX);
    const int width = c.maxX + 1;
    for (int y = 0; y <= c.maxY; ++y)
      for (int x = 0; x < width; ++x)
        EXPECT_EQ(buffer[y * width + x], c.rows[y][x]) << c.maxX + 1 << " x " << c.maxY + 1 << " at " << x << ", " << y;
    EXPECT_EQ(RandSeed, c.seedAfter) << c.maxX + 1 << " x " << c.maxY + 1;
    // Nothing past the area.
    EXPECT_TRUE(std::all_of(buffer.begin() + width * (c.maxY + 1), buffer.end(), [](int v) { return v == 0; }));
  }
}

TEST(MakeFractal, SameStateSamePictureNextStateAnother) {
  std::vector<std::uint8_t> first(BufferBytes), again(BufferBytes), next(BufferBytes);
  RandSeed = 0xCAFEF00D;
  MakeFractal(first.data(), 199, 319);
  const std::uint32_t after = RandSeed;
  MakeFractal(next.data(), 199, 319);
  RandSeed = 0xCAFEF00D;
  MakeFractal(again.data(), 199, 319);
  EXPECT_EQ(first, again);
  EXPECT_EQ(RandSeed, after);
  EXPECT_NE(first, next);
  // A different picture, not a shifted copy of the same values.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < 64000; ++i) differing += first[i] != next[i];
  EXPECT_GT(differing, 32000u);
}

TEST(DisplaceEdge, AverageDisplacementTruncationAndClamps) {
  struct Case {
    int a, b;    // the end points' values
    int length;  // the edge's length in pixels (even)
    bool vertical;
    std::uint32_t k;  // the real draw is k / 2^32
    int expected;
  };
  const Case cases[] = {
      {100, 101, 2, false, 0x80000000, 100},    // r = 0.5: the average 100.5, truncated
      {100, 100, 2, false, 0xE6666666, 101},    // r = 0.9: 100 + 0.4 * 2 * 2 = 101.6
      {10, 20, 4, true, 0xC0000000, 17},        // r = 0.75, a column: 15 + 0.25 * 4 * 2
      {192, 192, 318, false, 0x40000000, 33},   // r = 0.25, a long edge: 192 - 0.25 * 318 * 2
      {192, 192, 2, false, 0xC0000000, 192},    // v = 193 exactly: 192
      {192, 192, 318, false, 0xFFFFFFFF, 192},  // far above: 192, not 193
      {1, 1, 2, false, 0x60000000, 1},          // v = 0.5 would truncate to 0, "unset": 1
      {1, 1, 318, false, 0x00000000, 1},        // far below: 1
  };
  std::vector<std::uint8_t> buffer(BufferBytes, 0);
  SelectFractalArea(buffer.data(), 319);
  for (const Case& c : cases) {
    std::fill(buffer.begin(), buffer.end(), 0);
    const int xa = 0, ya = 0;
    const int xb = c.vertical ? xa : xa + c.length, yb = c.vertical ? c.length : ya;
    const int xm = (xa + xb) / 2, ym = (ya + yb) / 2;
    FractalPut(xa, ya, c.a);
    FractalPut(xb, yb, c.b);
    NextRealIs(c.k);
    DisplaceEdge(xa, ya, xm, ym, xb, yb);
    EXPECT_EQ(FractalGet(xm, ym), c.expected) << c.a << " and " << c.b << " over " << c.length << ", k " << c.k;
    EXPECT_EQ(buffer[ym * 320 + xm], c.expected);
  }
}

TEST(DisplaceEdge, ASetMidpointKeepsItsValueAndDrawsNothing) {
  std::vector<std::uint8_t> buffer(BufferBytes, 0);
  SelectFractalArea(buffer.data(), 319);
  FractalPut(0, 0, 10);
  FractalPut(1, 0, 77);
  FractalPut(2, 0, 30);
  RandSeed = 0x600DCAFE;
  DisplaceEdge(0, 0, 1, 0, 2, 0);
  EXPECT_EQ(FractalGet(1, 0), 77);
  EXPECT_EQ(RandSeed, 0x600DCAFEu);
}

TEST(FractalPut, WritesTheLowByteAtA16BitOffset) {
  std::vector<std::uint8_t> buffer(BufferBytes, 0);
  SelectFractalArea(buffer.data(), 255);
  FractalPut(3, 2, 0x1C5);
  EXPECT_EQ(buffer[2 * 256 + 3], 0xC5);
  // (10, 256) is 65,546 bytes in: it wraps to offset 10.
  FractalPut(10, 256, 42);
  EXPECT_EQ(buffer[10], 42);
  EXPECT_EQ(FractalGet(10, 0), 42);
}

}  // namespace
