// The sprites of the atlas and the transparent blit that draws them.
#pragma once

#include <cstdint>

#include "pictures/atlas.h"

// A rectangle of the atlas: top left corner and size.
struct SpriteRect {
  std::uint16_t x, y, width, height;
};

inline constexpr SpriteRect SprGroupLogo{0, 0, 278, 31};       // the group's logo, "Seed Sprouts"
inline constexpr SpriteRect SprBy{280, 0, 39, 35};             // "by"
inline constexpr SpriteRect SprPresents{0, 31, 111, 27};       // "presents"
inline constexpr SpriteRect Spr64kb{111, 31, 63, 24};          // "64kb"
inline constexpr SpriteRect SprCalled{174, 31, 87, 24};        // "Called"
inline constexpr SpriteRect SprCodingLabel{264, 35, 56, 26};   // "Coding:" from the right half of its "o"
inline constexpr SpriteRect SprIntro{0, 58, 61, 23};           // "intro"
inline constexpr SpriteRect SprCoderName{61, 59, 69, 22};      // the coder's handle, "Radix"
inline constexpr SpriteRect SprCodingHead{131, 59, 21, 23};    // "Coding:" up to the left half of its "o"
inline constexpr SpriteRect SprMusicianName{151, 56, 69, 28};  // the musician's handle, "Bloom"
inline constexpr SpriteRect SprMusicLabel{253, 61, 67, 22};    // "Music:"
inline constexpr SpriteRect SprSun{238, 81, 81, 56};           // the sun
inline constexpr SpriteRect SprTreeLine{0, 81, 238, 56};       // the tree-line silhouette

// The last column of the logo that the title scene shows: it stops short
// of the final glyph, which fills atlas columns 262..277.
inline constexpr std::uint16_t LogoWithoutLastGlyph = 260;

// The offsets of a pixel's four neighbours in a 320-wide picture: left,
// right, below, above.
extern const std::int16_t NeighbourOffsets[4];

// Copies the atlas rectangle (atlasX, atlasY) .. (atlasX + lastColumn,
// atlasY + lastRow) to destination at column x, row y, leaving the
// destination alone wherever the atlas is transparent. No clipping: the
// destination offset (y + row) * 320 + x + column is taken modulo 65,536,
// so a sprite running off the right edge continues on the next row and a
// negative x (passed as its 16-bit two's complement) starts on the row
// above. Atlas pixels outside the atlas read as transparent.
void BlitSprite(std::uint8_t* destination, std::uint16_t x, std::uint16_t y, std::uint16_t atlasX, std::uint16_t atlasY,
                std::uint16_t lastColumn, std::uint16_t lastRow);
