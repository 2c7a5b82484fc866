/*
 * Draws atlas rectangles pixel by pixel through wrapping 16-bit offsets, so the destination must
 * be a full 65,536-byte block if a sprite can run off the picture.
 */
#include "pictures/sprites.h"

const std::int16_t NeighbourOffsets[4] = {-1, +1, +320, -320};

void BlitSprite(std::uint8_t* destination, std::uint16_t x, std::uint16_t y, std::uint16_t atlasX, std::uint16_t atlasY,
                std::uint16_t lastColumn, std::uint16_t lastRow) {
  // The counter is wider than the inclusive bound: a 16-bit one could never pass a lastRow of
  // 65,535.
  for (std::uint32_t row = 0; row <= lastRow; ++row) {
    const auto sourceRow = static_cast<std::uint16_t>((atlasY + row) * AtlasWidth + atlasX);
    const auto destinationRow = static_cast<std::uint16_t>((y + row) * 320 + x);
    for (std::uint32_t column = 0; column <= lastColumn; ++column) {
      const auto source = static_cast<std::uint16_t>(sourceRow + column);
      // Keeps the read inside the array: row 137, column 0 gives 43,840, one past the last byte.
      if (source >= AtlasSize) continue;  // outside the picture: nothing to draw
      const std::uint8_t v = Atlas[source];
      if (v != Transparent) destination[static_cast<std::uint16_t>(destinationRow + column)] = v;
    }
  }
}
