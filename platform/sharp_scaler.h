// Enlarges the 320 x 200 picture to any size on the CPU, "sharp": as if
// it were first enlarged by whole numbers with nearest-neighbour sampling
// and then brought to the final size with linear filtering. Pixels stay
// square-edged, and only the seams between them are blended, so there is
// none of the uneven pixel widths of plain nearest-neighbour scaling.
//
// The sampling positions depend only on the sizes, so they are worked out
// once per size; a frame then costs one palette lookup per source pixel,
// one blend per column of each source row and one blend or copy per row.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace pc {

// Where the picture goes in a window's drawing area: the largest 4:3
// rectangle that fits, centred, with black bars on the rest.
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureRect FourByThree(int outWidth, int outHeight);

// A window's comfortable first size, in multiples of 320 x 240: the
// largest that takes up no more than about three quarters of the
// desktop's usable area, from 1 to 6.
int StartingScale(int usableWidth, int usableHeight);

class SharpScaler {
 public:
  void Resize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Writes the frame as width x height pixels of 0xFFRRGGBB, rows
  // `pitch` pixels apart; black in text mode.
  void Scale(const DisplayedFrame& frame, std::uint32_t* destination, int pitch);

 private:
  // A destination position: the source pixel before it and the weight
  // (0 .. 256) of the one after.
  struct Tap {
    std::uint16_t index;
    std::uint16_t weight;
  };
  static std::vector<Tap> Taps(int sourceSize, int destinationSize);

  int width_ = 0, height_ = 0;
  int wholeColumns_ = 0;  // the scale across when it is a whole number, else 0
  std::vector<Tap> columns_, rows_;
  std::vector<std::uint32_t> widened_;  // the 200 source rows at the destination width
};

}  // namespace pc
