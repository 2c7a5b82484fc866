// BlitSprite: transparency, single pixels, the plain linear destination
// offset with its 16-bit wrap, and the landscape's two tree-line copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pictures/sprites.h"

namespace {

constexpr std::size_t BufferBytes = 65536;
constexpr std::uint8_t Fill = 7;  // no atlas index

std::uint8_t AtlasAt(int x, int y) { return Atlas[y * AtlasWidth + x]; }

void Blit(std::vector<std::uint8_t>& b, int x, int y, const SpriteRect& r, int lastColumn = -1, int lastRow = -1) {
  BlitSprite(b.data(), static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), r.x, r.y,
             static_cast<std::uint16_t>(lastColumn >= 0 ? lastColumn : r.width - 1),
             static_cast<std::uint16_t>(lastRow >= 0 ? lastRow : r.height - 1));
}

std::size_t Changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST(BlitSprite, TransparentPixelsKeepTheBufferAndTwiceIsOnce) {
  std::vector<std::uint8_t> buffer(BufferBytes);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const std::vector<std::uint8_t> before = buffer;
  Blit(buffer, 100, 40, SprSun);
  std::size_t opaque = 0;
  for (int r = 0; r < SprSun.height; ++r) {
    for (int c = 0; c < SprSun.width; ++c) {
      const std::uint8_t v = AtlasAt(SprSun.x + c, SprSun.y + r);
      const std::size_t at = (40 + r) * 320 + 100 + c;
      EXPECT_EQ(buffer[at], v == Transparent ? before[at] : v) << c << ", " << r;
      opaque += v != Transparent;
    }
  }
  EXPECT_GT(opaque, 0u);
  EXPECT_LT(opaque, static_cast<std::size_t>(SprSun.width * SprSun.height));
  EXPECT_LE(Changed(before, buffer), opaque);
  const std::vector<std::uint8_t> once = buffer;
  Blit(buffer, 100, 40, SprSun);
  EXPECT_EQ(buffer, once);
}

TEST(BlitSprite, LastColumnAndRowZeroCopyOnePixel) {
  // The middle of the sun's disc is opaque; column 279 of the top rows
  // lies between the logo and "by", outside every sprite.
  const int sunX = SprSun.x + SprSun.width / 2, sunY = SprSun.y + SprSun.height / 2;
  ASSERT_NE(AtlasAt(sunX, sunY), Transparent);
  ASSERT_EQ(AtlasAt(279, 0), Transparent);

  std::vector<std::uint8_t> buffer(BufferBytes, Fill);
  BlitSprite(buffer.data(), 10, 20, static_cast<std::uint16_t>(sunX), static_cast<std::uint16_t>(sunY), 0, 0);
  EXPECT_EQ(buffer[20 * 320 + 10], AtlasAt(sunX, sunY));
  EXPECT_EQ(Changed(buffer, std::vector<std::uint8_t>(BufferBytes, Fill)), 1u);

  BlitSprite(buffer.data(), 10, 21, 279, 0, 0, 0);
  EXPECT_EQ(Changed(buffer, std::vector<std::uint8_t>(BufferBytes, Fill)), 1u);
}

TEST(BlitSprite, NegativeXStartsOnTheRowAbove) {
  // x = -12, passed as 65,524, at y = 100: the first twelve columns of each
  // sprite row land at the right end of the row above, the rest from
  // column 0 of the row itself.
  std::vector<std::uint8_t> buffer(BufferBytes, Fill);
  Blit(buffer, 65524, 100, SprTreeLine);
  std::vector<std::uint8_t> expected(BufferBytes, Fill);
  for (int r = 0; r < SprTreeLine.height; ++r) {
    for (int c = 0; c < SprTreeLine.width; ++c) {
      const std::uint8_t v = AtlasAt(SprTreeLine.x + c, SprTreeLine.y + r);
      if (v == Transparent) continue;
      const int x = c < 12 ? 308 + c : c - 12, y = c < 12 ? 99 + r : 100 + r;
      expected[y * 320 + x] = v;
    }
  }
  EXPECT_EQ(buffer, expected);
  // The tree line is solid in its lower rows, so both parts were drawn.
  EXPECT_NE(buffer[(99 + 50) * 320 + 319], Fill);
  EXPECT_NE(buffer[(100 + 50) * 320 + 0], Fill);
}

TEST(BlitSprite, OffsetsWrapAtTheEndOfTheBuffer) {
  // At (300, 199) the sun's rows run through the unseen bytes 64,000 ..
  // 65,535 and on from offset 0; nothing is written outside the buffer.
  std::vector<std::uint8_t> buffer(BufferBytes, Fill);
  Blit(buffer, 300, 199, SprSun);
  for (int r = 0; r < SprSun.height; ++r) {
    for (int c = 0; c < SprSun.width; ++c) {
      const std::uint8_t v = AtlasAt(SprSun.x + c, SprSun.y + r);
      const std::size_t at = ((199 + r) * 320 + 300 + c) % 65536;
      if (v != Transparent) {
        ASSERT_EQ(buffer[at], v) << c << ", " << r;
      }
    }
  }
  // The disc's middle, column 40 of row 28: (227 * 320 + 340) - 65,536 =
  // 7,444, screen row 23, column 84.
  EXPECT_EQ(buffer[7444], AtlasAt(SprSun.x + 40, SprSun.y + 28));
  EXPECT_NE(buffer[7444], Fill);
}

TEST(BlitSprite, SourceBeyondTheAtlasReadsTransparent) {
  // Rows past the atlas's last row hold no picture: a rectangle that runs
  // past the end draws its rows inside the atlas and nothing else.
  std::vector<std::uint8_t> buffer(BufferBytes, Fill);
  BlitSprite(buffer.data(), 0, 0, 0, AtlasHeight, 319, 9);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(BufferBytes, Fill));
  BlitSprite(buffer.data(), 0, 0, SprSun.x, SprSun.y, 80, 80);
  for (int r = 0; r <= 80; ++r)
    for (int c = 0; c <= 80; ++c) {
      const std::uint8_t v = SprSun.y + r < AtlasHeight ? AtlasAt(SprSun.x + c, SprSun.y + r) : Transparent;
      ASSERT_EQ(buffer[r * 320 + c], v == Transparent ? Fill : v) << c << ", " << r;
    }
}

TEST(BlitSprite, TheTwoTreeLineCopiesCoverEveryColumn) {
  // The landscape's copies: the whole tree line at (0, 130), its first 88
  // columns at (232, 130).
  std::vector<std::uint8_t> buffer(BufferBytes, 0);
  Blit(buffer, 0, 130, SprTreeLine);
  Blit(buffer, 232, 130, SprTreeLine, 87);
  for (int x = 0; x < 320; ++x) {
    int top = 130;
    while (top < 185 && buffer[top * 320 + x] == 0) ++top;
    ASSERT_LT(top, 184) << "column " << x << " has no trees";
    for (int y = top; y <= 184; ++y) ASSERT_NE(buffer[y * 320 + x], 0) << "a hole at " << x << ", " << y;
    EXPECT_EQ(buffer[185 * 320 + x], 0) << "column " << x;  // the tree line's last row is clear
    EXPECT_EQ(buffer[top * 320 + x], 166) << "column " << x << " is not outlined";
  }
  // Nothing beyond the two copies' rows.
  for (int x = 0; x < 320; ++x) EXPECT_EQ(buffer[129 * 320 + x], 0);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(buffer[186 * 320 + x], 0);
}

}  // namespace
