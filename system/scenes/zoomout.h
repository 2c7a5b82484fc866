// The zoom-out's scaled copy, for the tests and benchmarks that call it on
// its own.
#pragma once

#include <cstdint>

// Copies the whole 320 x 200 picture in source, nearest sample, into the
// rectangle (x0, y0) .. (x1, y1) of destination, all four inclusive. The
// top row samples source row 0 and the bottom row source row 199; the left
// column samples source column 0 and the right column 319 (w - 1) / w for a
// width of w, so source column 319 never shows. source and destination are
// two different 64 KB buffers; only the rectangle is written.
//
// Meant for x0 <= x1 <= 319 and y0 < y1 <= 199. A rectangle of one row
// (y0 = y1) has no row step; it gets source row 0. Every offset is taken
// modulo 65,536, so no rectangle reads or writes outside the buffers.
// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetZoomOutUnit();

void ZoomCopy(const std::uint8_t* source, std::uint8_t* destination, std::uint16_t x0, std::uint16_t y0,
              std::uint16_t x1, std::uint16_t y1);
