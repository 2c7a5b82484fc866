// Pictures the capture tool writes: what the display shows, as RGB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine.h"

struct png_struct_def;

namespace formats {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, rows top to bottom
  // The shape of one pixel on screen, width to height.
  int pixelWidth = 1, pixelHeight = 1;
};

// The 320 x 200 picture of a displayed frame, each 6-bit DAC component c
// shown as (c * 255 + 31) / 63; black in text mode. Its pixels are 5:6
// (taller than wide), as a 4:3 screen shows 320 x 200.
RgbImage FrameToRgb(const pc::DisplayedFrame& frame);

// Each pixel as a block of sx x sy pixels (square pixels again when the
// block has the pixel's own shape: 5 x 6 for a frame).
RgbImage ScaleUp(const RgbImage& image, int sx, int sy);

// Writes an 8-bit RGB PNG to an already opened file. A pixel shape other
// than square goes into the pHYs chunk, so viewers that read it show the
// picture in its proportions. False with the reason: the system's for a
// failed write ("No space left on device").
bool WritePng(std::FILE* file, const RgbImage& image, std::string& error);

// For other PNG writers: a libpng write struct that writes to sink.file
// and prints nothing of its own (a failure ends in the struct's longjmp);
// nullptr when out of memory. Reason() then says why.
struct PngSink {
  std::FILE* file = nullptr;
  int writeErrno = 0;
  std::string Reason() const;
};
png_struct_def* CreatePngWriter(PngSink& sink);

}  // namespace formats
