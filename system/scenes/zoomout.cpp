// The third scene: the title's last picture shrinks, in 50 frames, towards
// the middle of a black screen, and one black frame follows. Nothing here
// waits on the clock; the scene takes as long as its frames take to draw
// and show.
#include "scenes/zoomout.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "driver/demo.h"
#include "driver/timing.h"
#include "scenes/scenes.h"
#include "video/real48.h"
#include "video/screen.h"

namespace {

constexpr std::size_t PicturePixels = 64000;  // 320 x 200
constexpr int PictureWidth = 320;

// A fill count is a 16-bit number: the clear stops one byte short of the
// buffer's end, and the last byte keeps whatever it held.
constexpr std::size_t ClearSize = 65535;

// The source spans, kept as single-precision constants. Both are whole
// numbers, which a float holds exactly, so they enter the quotients as the
// integers they are.
constexpr float ColumnSpan = 319.0f;
constexpr float RowSpan = 199.0f;
constexpr auto ColumnSpanInt = static_cast<std::int32_t>(ColumnSpan);
constexpr auto RowSpanInt = static_cast<std::int32_t>(RowSpan);
static_assert(ColumnSpanInt == ColumnSpan && RowSpanInt == RowSpan);

// Per frame the picture loses three columns and two rows on each side.
constexpr std::uint8_t ColumnsPerFrame = 3;
constexpr std::uint8_t RowsPerFrame = 2;
// The last frame drawn has a row inset of 98: 50 frames in all.
constexpr std::uint8_t LastInset = 99;

// The source column of each destination column of the rectangle being
// copied; room for any width 16-bit coordinates can give.
std::array<std::uint16_t, 65536> sourceColumn;

void ClearScreen() { std::memset(ScreenBuf, 0, ClearSize); }

}  // namespace

void ResetZoomOutUnit() { sourceColumn = {}; }

void ZoomCopy(const std::uint8_t* source, std::uint8_t* destination, std::uint16_t x0, std::uint16_t y0,
              std::uint16_t x1, std::uint16_t y1) {
  // u and v walk through the source as 6-byte reals: every step loads the
  // stored value, adds the quotient in extended precision and stores the
  // sum rounded to 40 bits. At the half-way positions the rounded sample
  // depends on exactly that; an ordinary double lands on the other side of
  // the half in places (the frame with x0 = 3 shows it at column 160).
  //
  // The column step divides by the number of destination columns, the row
  // step by the number of rows less one, so the bottom row reaches source
  // row 199 while the right column stops short of 319.
  const std::int32_t columns = std::int32_t{x1} - x0 + 1;
  const std::int32_t rowSteps = std::int32_t{y1} - y0;

  // u starts again at 0 on every row and takes the same steps, so every
  // row samples the same source columns: they are worked out once, and the
  // copy of each row only looks them up. The column step's quotient is the
  // same at every step, so it is formed once; the sums still round at every
  // step.
  const Extended columnStep = Extended::FromInt(ColumnSpanInt) / Extended::FromInt(columns);
  Real48 u;
  for (std::int32_t k = 0; k < columns; ++k) {
    sourceColumn[k] = static_cast<std::uint16_t>(u.Round());
    u = u.Plus(columnStep);
  }

  Real48 v;
  for (std::uint32_t y = y0; y <= y1; ++y) {
    const std::int64_t sy = v.Round();
    for (std::uint32_t x = x0; x <= x1; ++x) {
      const std::int64_t sx = sourceColumn[x - x0];
      destination[static_cast<std::uint16_t>(y * PictureWidth + x)] =
          source[static_cast<std::uint16_t>(sy * PictureWidth + sx)];
    }
    // The step after the bottom row would never be used: leaving it out
    // spares a one-row rectangle its division by zero.
    if (y < y1) v = v.PlusQuotient(RowSpanInt, rowSteps);
  }
}

void ZoomOutScene() {
  // The title's picture is the source of every frame; ScreenBuf becomes
  // the frame being drawn.
  std::memcpy(TextureBuf, ScreenBuf, PicturePixels);

  std::uint8_t a = 0;  // columns cut from each side
  std::uint8_t i = 0;  // rows cut from top and bottom
  for (;;) {
    ClearScreen();
    ZoomCopy(TextureBuf, ScreenBuf, a, i, 319 - a, 199 - i);
    FlipScreen();
    a = static_cast<std::uint8_t>(a + ColumnsPerFrame);
    i = static_cast<std::uint8_t>(i + RowsPerFrame);
    const bool done = i > LastInset;
    CheckAbort();
    if (done) break;
  }

  ClearScreen();
  FlipScreen();
}
