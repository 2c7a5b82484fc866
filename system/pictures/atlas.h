// The picture atlas compiled into the program: 320 x 137 palette indices,
// row by row, 255 transparent. Pixel (x, y) is byte y * 320 + x.
#pragma once

#include <cstdint>

inline constexpr int AtlasWidth = 320;
inline constexpr int AtlasHeight = 137;
inline constexpr int AtlasSize = AtlasWidth * AtlasHeight;  // 43,840
inline constexpr std::uint8_t Transparent = 255;

extern const unsigned char Atlas[AtlasSize];
