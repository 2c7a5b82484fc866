// The title scene's words: which sprite goes where in each of its two
// passes, for the scene and for tools that compose its pictures.
#pragma once

#include <cstdint>

#include "pictures/sprites.h"

namespace title {

// A sprite of the catalogue with its left top corner at (x, y), drawn up to
// its atlas column lastColumn (counted from the sprite's left edge).
struct Word {
  SpriteRect sprite;
  std::uint16_t x, y;
  std::uint16_t lastColumn;
};

constexpr Word Whole(const SpriteRect& sprite, std::uint16_t x, std::uint16_t y) {
  return Word{sprite, x, y, static_cast<std::uint16_t>(sprite.width - 1)};
}

// First pass: "presents", "64kb", "intro", in the order they appear.
inline constexpr Word FirstPass[3] = {Whole(SprPresents, 40, 50), Whole(Spr64kb, 90, 90), Whole(SprIntro, 165, 91)};
// Second pass: "Called", then the logo without its last glyph: the blit
// stops at column 260, and atlas column 261 is empty in those rows.
inline constexpr Word SecondPass[2] = {Whole(SprCalled, 30, 50), Word{SprGroupLogo, 30, 90, LogoWithoutLastGlyph}};

// Draws a word over ScreenBuf; its transparent pixels leave the fractal and
// earlier words alone.
void DrawWord(const Word& word);

}  // namespace title
