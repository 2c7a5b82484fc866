// Raw video in the YUV4MPEG2 format that ffmpeg and mpv read: 320 x 200,
// 70 frames a second, full-resolution chroma (4:4:4), BT.601 limited
// range, with the pixel aspect ratio (5:6) that shows the picture at 4:3.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/output.h"
#include "platform/machine.h"

namespace formats {

class Y4mWriter {
 public:
  explicit Y4mWriter(output::OutputFile& file);
  bool WriteFrame(const pc::DisplayedFrame& frame);

  static constexpr const char* Header = "YUV4MPEG2 W320 H200 F70:1 Ip A5:6 C444 XCOLORRANGE=LIMITED\n";

 private:
  output::OutputFile& file_;
  std::vector<std::uint8_t> planes_;
};

// A displayed frame as three 320 x 200 planes (Y, then Cb, then Cr) in
// BT.601 limited range; planes holds 3 * 64,000 bytes.
void FrameToYCbCr444(const pc::DisplayedFrame& frame, std::uint8_t* planes);

// One RGB colour in BT.601 limited-range Y, Cb, Cr.
std::array<std::uint8_t, 3> RgbToYCbCr(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace formats
