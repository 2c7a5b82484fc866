#include "formats/y4m.h"

#include <cstring>

namespace formats {

std::array<std::uint8_t, 3> RgbToYCbCr(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  const int cb = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
  const int cr = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
  return {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr)};
}

Y4mWriter::Y4mWriter(output::OutputFile& file) : file_(file), planes_(pc::VideoMemorySize * 3) {
  file_.Write(Header, std::strlen(Header));
}

void FrameToYCbCr444(const pc::DisplayedFrame& frame, std::uint8_t* planes) {
  // Each palette entry converted once per frame, then a lookup per pixel.
  const pc::Colours shown = pc::FrameColours(frame);
  std::array<std::array<std::uint8_t, 3>, 256> colours;
  for (int i = 0; i < 256; ++i) colours[i] = RgbToYCbCr(shown[i].r, shown[i].g, shown[i].b);
  std::uint8_t* y = planes;
  std::uint8_t* cb = y + pc::VideoMemorySize;
  std::uint8_t* cr = cb + pc::VideoMemorySize;
  for (std::size_t i = 0; i < pc::VideoMemorySize; ++i) {
    const auto& c = colours[frame.pixels[i]];
    y[i] = c[0];
    cb[i] = c[1];
    cr[i] = c[2];
  }
}

bool Y4mWriter::WriteFrame(const pc::DisplayedFrame& frame) {
  FrameToYCbCr444(frame, planes_.data());
  static constexpr char frameHeader[] = "FRAME\n";
  return file_.Write(frameHeader, sizeof frameHeader - 1) && file_.Write(planes_.data(), planes_.size());
}

}  // namespace formats
