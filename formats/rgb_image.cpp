/*
 * Makes the RGB pictures that the PNG writers take, by looking a frame's pixels up in its colours
 * or by repeating pixels in whole blocks.
 */
#include "formats/png.h"

#include <cstring>
#include <numeric>

namespace formats {

RgbImage FrameToRgb(const pc::DisplayedFrame& frame) {
  RgbImage image{320, 200, std::vector<std::uint8_t>(320 * 200 * 3, 0), 5, 6};
  const pc::Colours colours = pc::FrameColours(frame);
  for (std::size_t i = 0; i < pc::VideoMemorySize; ++i) {
    // A pixel is an index into the frame's colours; pixel i fills bytes i * 3 to i * 3 + 2.
    const pc::Rgb c = colours[frame.pixels[i]];
    image.rgb[i * 3] = c.r, image.rgb[i * 3 + 1] = c.g, image.rgb[i * 3 + 2] = c.b;
  }
  return image;
}

RgbImage ScaleUp(const RgbImage& image, int sx, int sy) {
  RgbImage out{image.width * sx, image.height * sy, {}, image.pixelWidth, image.pixelHeight};
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  // The pixel's shape divided by the block's: 5:6 in 5 x 6 blocks is square.
  const int w = image.pixelWidth * sy, h = image.pixelHeight * sx;
  // For 5:6 pixels in 5 x 6 blocks, w and h are both 30, giving 1:1; in 2 x 2 blocks they are 10
  // and 12, giving 5:6 again. sx and sy must be at least 1.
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

}  // namespace formats
