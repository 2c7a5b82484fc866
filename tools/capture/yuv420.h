// Frames at a video's size in 4:2:0, the layout H.264 encoders take, made
// straight from the 320 x 200 picture. Each source pixel becomes a block of
// whole output pixels (nearest neighbour, by pixel centres), so luma is
// one look-up per source pixel copied over its block, and each chroma
// sample is the rounded average of the four output pixels it covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace capture {

struct VideoSize {
  int width = 1600, height = 1200;
  bool operator==(const VideoSize&) const = default;
};

class Yuv420Scaler {
 public:
  // Both dimensions even and at least the source's.
  explicit Yuv420Scaler(VideoSize size);
  VideoSize Size() const { return size_; }
  // Bytes in one frame: the luma plane, then Cb and Cr at half size.
  std::size_t FrameBytes() const { return frameBytes_; }

  // From the three 320 x 200 planes of FrameToYCbCr444.
  void Scale(const std::uint8_t* ycbcr444, std::uint8_t* out) const;
  // From a displayed frame (BT.601 limited range, black in text mode).
  void Convert(const pc::DisplayedFrame& frame, std::uint8_t* out) const;

 private:
  VideoSize size_;
  std::size_t frameBytes_;
  // The source column and row of each output column and row.
  std::vector<int> column_, row_;
  // Where each source column's block starts, and one past the last.
  std::vector<int> blockStart_;
};

}  // namespace capture
