#include "formats/png.h"

#include <cstring>
#include <numeric>

namespace capture {

RgbImage FrameToRgb(const pc::DisplayedFrame& frame) {
  RgbImage image{320, 200, std::vector<std::uint8_t>(320 * 200 * 3, 0), 5, 6};
  if (frame.mode != pc::GraphicsMode) return image;
  for (std::size_t i = 0; i < pc::VideoMemorySize; ++i) {
    const std::uint8_t* entry = &frame.dac[frame.pixels[i] * 3];
    for (int c = 0; c < 3; ++c) image.rgb[i * 3 + c] = pc::DacTo8Bit(entry[c]);
  }
  return image;
}

RgbImage ScaleUp(const RgbImage& image, int sx, int sy) {
  RgbImage out{image.width * sx, image.height * sy, {}, image.pixelWidth, image.pixelHeight};
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  // The pixel's shape divided by the block's: 5:6 in 5 x 6 blocks is square.
  const int w = image.pixelWidth * sy, h = image.pixelHeight * sx;
  const int g = std::gcd(w, h);
  out.pixelWidth = w / g;
  out.pixelHeight = h / g;
  for (int y = 0; y < out.height; ++y) {
    std::uint8_t* row = out.rgb.data() + static_cast<std::size_t>(y) * out.width * 3;
    const std::uint8_t* source = image.rgb.data() + static_cast<std::size_t>(y / sy) * image.width * 3;
    for (int x = 0; x < out.width; ++x) std::memcpy(row + x * 3, source + (x / sx) * 3, 3);
  }
  return out;
}

}  // namespace capture
