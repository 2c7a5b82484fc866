/*
 * Scales in two passes. Resize prepares one tap for each output column and row; Scale then widens
 * the 200 source rows into widened_ and blends neighbouring widened rows into the destination.
 * Resize must come before Scale, which takes its sizes, taps and buffer from it. The two free
 * functions only size and place the picture.
 */
#include "platform/sharp_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pc {

namespace {

constexpr int SourceWidth = 320, SourceHeight = 200;

// Blends two colours by w of 256, so 0 gives a and 256 gives b exactly. Red and blue share one
// word: a blue sum is at most 255 * 256 = FF00h and cannot carry into red.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t rb = (((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const std::uint32_t g = (((a & 0x00FF00u) * (256 - w) + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

}  // namespace

PictureRect FourByThree(int outWidth, int outHeight) {
  int w = outWidth, h = outWidth * 3 / 4;
  // Full width would be too tall, so the height decides: 1920 x 1080 gives 1440 x 1080 at x = 240.
  if (h > outHeight) {
    h = outHeight;
    w = outHeight * 4 / 3;
  }
  return PictureRect{(outWidth - w) / 2, (outHeight - h) / 2, w, h};
}

int StartingScale(int usableWidth, int usableHeight) {
  // A usable area of 1920 x 1040 allows 4 across but 3 down, and so gives 3.
  return std::clamp(std::min(usableWidth * 3 / 4 / 320, usableHeight * 3 / 4 / 240), 1, 6);
}

std::vector<SharpScaler::Tap> SharpScaler::Taps(int sourceSize, int destinationSize) {
  // The whole-number enlargement that reaches at least the destination.
  const int k = std::max(1, (destinationSize + sourceSize - 1) / sourceSize);
  // Enlarged pixels per destination pixel. For 320 to 800, k is 3 and the step 960 / 800 = 1.2.
  const double step = static_cast<double>(sourceSize) * k / destinationSize;
  std::vector<Tap> taps(static_cast<std::size_t>(destinationSize));
  for (int i = 0; i < destinationSize; ++i) {
    // The destination pixel's centre in the enlarged picture.
    const double p = std::max(0.0, (i + 0.5) * step - 0.5);
    const int left = static_cast<int>(p);
    const int a = std::min(left / k, sourceSize - 1);
    const int b = std::min((left + 1) / k, sourceSize - 1);
    // Both neighbours lying in one source pixel need no blend. At 320 to 800, position 1 has p =
    // 1.3 and stays on pixel 0; position 2 has p = 2.5 and mixes pixels 0 and 1 with weight 128.
    const int weight = a == b ? 0 : static_cast<int>(std::lround((p - left) * 256));
    taps[static_cast<std::size_t>(i)] = Tap{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(weight)};
  }
  return taps;
}

void SharpScaler::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  columns_ = Taps(SourceWidth, width_);
  wholeColumns_ = width_ % SourceWidth == 0 ? width_ / SourceWidth : 0;
  rows_ = Taps(SourceHeight, height_);
  widened_.assign(static_cast<std::size_t>(width_) * SourceHeight, 0);
}

void SharpScaler::Scale(const DisplayedFrame& frame, std::uint32_t* destination, int pitch) {
  const Colours shown = FrameColours(frame);
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = ArgbWord(shown[i]);
  std::uint32_t line[SourceWidth + 1];
  for (int y = 0; y < SourceHeight; ++y) {
    const std::uint8_t* source = frame.pixels.data() + y * SourceWidth;
    for (int x = 0; x < SourceWidth; ++x) line[x] = colours[source[x]];
    line[SourceWidth] = line[SourceWidth - 1];
    std::uint32_t* row = widened_.data() + static_cast<std::size_t>(y) * width_;
    if (wholeColumns_ > 0) {
      // A whole-number scale across: every source pixel repeated.
      for (int x = 0; x < SourceWidth; ++x) {
        for (int r = 0; r < wholeColumns_; ++r) *row++ = line[x];
      }
      continue;
    }
    const Tap* tap = columns_.data();
    for (int x = 0; x < width_; ++x) {
      const Tap t = tap[x];
      row[x] = t.weight == 0 ? line[t.index] : Mix(line[t.index], line[t.index + 1], t.weight);
    }
  }
  for (int y = 0; y < height_; ++y) {
    const Tap t = rows_[static_cast<std::size_t>(y)];
    const std::uint32_t* a = widened_.data() + static_cast<std::size_t>(t.index) * width_;
    std::uint32_t* out = destination + static_cast<std::ptrdiff_t>(y) * pitch;
    if (t.weight == 0) {
      std::memcpy(out, a, static_cast<std::size_t>(width_) * sizeof(std::uint32_t));
    } else {
      // Two pixels at a time: each 8-bit channel in a 16-bit lane of a
      // 64-bit word, where a channel times a weight of at most 256 fits.
      const std::uint32_t* b = a + width_;
      const std::uint64_t wb = t.weight, wa = 256 - wb;
      constexpr std::uint64_t Lanes = 0x00FF00FF00FF00FFull;
      int x = 0;
      for (; x + 1 < width_; x += 2) {
        std::uint64_t pa, pb;
        std::memcpy(&pa, a + x, 8);
        std::memcpy(&pb, b + x, 8);
        const std::uint64_t low = (((pa & Lanes) * wa + (pb & Lanes) * wb) >> 8) & Lanes;
        // These channels were shifted down by 8 before the multiplication, so their results
        // already stand in the upper byte of each lane and need no shift back.
        const std::uint64_t high = (((pa >> 8) & Lanes) * wa + ((pb >> 8) & Lanes) * wb) & ~Lanes;
        const std::uint64_t mixed = low | high;
        std::memcpy(out + x, &mixed, 8);
      }
      // An odd width leaves one last pixel without a partner.
      if (x < width_) out[x] = Mix(a[x], b[x], t.weight);
    }
  }
}

}  // namespace pc
