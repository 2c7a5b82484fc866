#include "tools/capture/yuv420.h"

#include <array>
#include <cstring>

#include "formats/y4m.h"

namespace capture {

namespace {

constexpr int SourceWidth = 320, SourceHeight = 200;

// The source pixel whose area holds the centre of output pixel i.
std::vector<int> NearestSource(int outputs, int sources) {
  std::vector<int> map(static_cast<std::size_t>(outputs));
  for (int i = 0; i < outputs; ++i) {
    map[static_cast<std::size_t>(i)] =
        static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * sources / (2 * static_cast<std::int64_t>(outputs)));
  }
  return map;
}

}  // namespace

Yuv420Scaler::Yuv420Scaler(VideoSize size)
    : size_(size),
      frameBytes_(static_cast<std::size_t>(size.width) * size.height * 3 / 2),
      column_(NearestSource(size.width, SourceWidth)),
      row_(NearestSource(size.height, SourceHeight)),
      blockStart_(SourceWidth + 1, size.width) {
  for (int x = size.width - 1; x >= 0; --x) blockStart_[static_cast<std::size_t>(column_[x])] = x;
}

void Yuv420Scaler::Scale(const std::uint8_t* ycbcr444, std::uint8_t* out) const {
  const int w = size_.width, h = size_.height, cw = w / 2, ch = h / 2;
  const std::uint8_t* const y = ycbcr444;
  // Luma: each source row's output row is built once, block by block, and
  // copied to the other output rows of its blocks.
  std::uint8_t* lumaRow = out;
  for (int oy = 0; oy < h; ++oy, lumaRow += w) {
    if (oy > 0 && row_[oy] == row_[oy - 1]) {
      std::memcpy(lumaRow, lumaRow - w, static_cast<std::size_t>(w));
      continue;
    }
    const std::uint8_t* source = y + row_[oy] * SourceWidth;
    for (int sx = 0; sx < SourceWidth; ++sx) {
      std::memset(lumaRow + blockStart_[sx], source[sx],
                  static_cast<std::size_t>(blockStart_[sx + 1] - blockStart_[sx]));
    }
  }
  // Chroma: the four output pixels of a sample lie in at most two source
  // columns and two source rows.
  for (int plane = 1; plane <= 2; ++plane) {
    const std::uint8_t* c = ycbcr444 + plane * SourceWidth * SourceHeight;
    std::uint8_t* chromaRow = out + static_cast<std::size_t>(w) * h + static_cast<std::size_t>(plane - 1) * cw * ch;
    for (int cy = 0; cy < ch; ++cy, chromaRow += cw) {
      const int top = row_[2 * cy], bottom = row_[2 * cy + 1];
      if (cy > 0 && top == row_[2 * cy - 2] && bottom == row_[2 * cy - 1]) {
        std::memcpy(chromaRow, chromaRow - cw, static_cast<std::size_t>(cw));
        continue;
      }
      const std::uint8_t* t = c + top * SourceWidth;
      const std::uint8_t* b = c + bottom * SourceWidth;
      for (int cx = 0; cx < cw; ++cx) {
        const int left = column_[2 * cx], right = column_[2 * cx + 1];
        chromaRow[cx] = static_cast<std::uint8_t>((t[left] + t[right] + b[left] + b[right] + 2) >> 2);
      }
    }
  }
}

void Yuv420Scaler::Convert(const pc::DisplayedFrame& frame, std::uint8_t* out) const {
  std::array<std::uint8_t, 3 * SourceWidth * SourceHeight> planes;
  formats::FrameToYCbCr444(frame, planes.data());
  Scale(planes.data(), out);
}

}  // namespace capture
