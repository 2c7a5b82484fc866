// PNG files made with zlib alone, for the Windows program's screenshots:
// there is no libpng for the MinGW-w64 build, but zlib's deflate and CRC
// are all an 8-bit RGB picture needs (IHDR, pHYs, one IDAT, IEND; every
// row unfiltered).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/png.h"

namespace formats {

// The whole file; empty when zlib runs out of memory. A pixel shape other
// than square goes into the pHYs chunk, as the other PNG writer does.
std::vector<std::uint8_t> EncodePng(const RgbImage& image);

}  // namespace formats
