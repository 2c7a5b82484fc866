#include "textures/fractal.h"

#include <cmath>
#include <cstdlib>

#include "textures/random.h"

namespace {

// The area of the running call.
std::uint8_t* FractalBuffer = nullptr;
std::int32_t FractalStride = 0;  // maxX + 1

constexpr int CornerRange = 192;  // corner seeds are 1..192
constexpr double LowClamp = 1.0;
constexpr double HighClamp = 193.0;

// Offsets are 16-bit, as the buffer is 64 KB: the largest area in use, 256 x
// 256, is the whole buffer.
std::uint16_t FractalOffset(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint16_t>(x + y * FractalStride);
}

}  // namespace

void ResetFractalUnit() {
  FractalBuffer = nullptr;
  FractalStride = 0;
}

std::uint8_t FractalGet(std::int32_t x, std::int32_t y) { return FractalBuffer[FractalOffset(x, y)]; }

void FractalPut(std::int32_t x, std::int32_t y, std::int32_t value) {
  FractalBuffer[FractalOffset(x, y)] = static_cast<std::uint8_t>(value);
}

void DisplaceEdge(std::int32_t xa, std::int32_t ya, std::int32_t xm, std::int32_t ym, std::int32_t xb,
                  std::int32_t yb) {
  if (FractalGet(xm, ym) != 0) return;  // set by a neighbour, or an end point itself
  const std::int32_t d = std::abs(ya - yb) + std::abs(xa - xb);
  double v = (FractalGet(xa, ya) + FractalGet(xb, yb)) / 2.0 + (RandomReal() - 0.5) * d * 2;
  if (v < LowClamp) {
    v = LowClamp;
  } else if (v >= HighClamp) {
    v = HighClamp - 1;
  }
  FractalPut(xm, ym, static_cast<std::int32_t>(std::trunc(v)));
}

void SubdivideFractal(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (x2 - x1 < 2 && y2 - y1 < 2) return;
  const std::int32_t mx = (x1 + x2) / 2;
  const std::int32_t my = (y1 + y2) / 2;

  DisplaceEdge(x1, y1, mx, y1, x2, y1);  // top
  DisplaceEdge(x2, y1, x2, my, x2, y2);  // right
  DisplaceEdge(x1, y2, mx, y2, x2, y2);  // bottom
  DisplaceEdge(x1, y1, x1, my, x1, y2);  // left

  if (FractalGet(mx, my) == 0) {
    const std::int32_t sum = FractalGet(x1, y1) + FractalGet(x2, y1) + FractalGet(x2, y2) + FractalGet(x1, y2);
    FractalPut(mx, my, sum / 4);
  }

  SubdivideFractal(x1, y1, mx, my);  // top left
  SubdivideFractal(mx, y1, x2, my);  // top right
  SubdivideFractal(mx, my, x2, y2);  // bottom right
  SubdivideFractal(x1, my, mx, y2);  // bottom left
}

void SelectFractalArea(std::uint8_t* buffer, std::int16_t maxX) {
  FractalBuffer = buffer;
  FractalStride = maxX + 1;
}

void MakeFractal(std::uint8_t* buffer, std::int16_t maxY, std::int16_t maxX) {
  SelectFractalArea(buffer, maxX);
  // 0 marks "not yet set", so the whole area starts at 0. The count is
  // taken in 32 bits: the 256 x 256 map is exactly the 65,536 bytes of the
  // buffer, a count that 16 bits cannot hold.
  const std::int32_t size = (maxX + 1) * (maxY + 1);
  for (std::int32_t i = 0; i < size && i < 65536; ++i) buffer[i] = 0;

  FractalPut(0, 0, RandomBelow(CornerRange) + 1);
  FractalPut(maxX, 0, RandomBelow(CornerRange) + 1);
  FractalPut(maxX, maxY, RandomBelow(CornerRange) + 1);
  FractalPut(0, maxY, RandomBelow(CornerRange) + 1);

  SubdivideFractal(0, 0, maxX, maxY);
}
