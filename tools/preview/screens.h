// Screens of the show drawn by the scenes' own code, for looking at the
// artwork: the same sprites at the same places, over a fractal or plasma
// like the one they are seen over.
#pragma once

#include <string>
#include <vector>

#include "pictures/sprites.h"
#include "tools/preview/palettes.h"
#include "tools/preview/picture.h"

namespace preview {

struct NamedSprite {
  const char* name;  // as in the code: "SprGroupLogo", ...
  SpriteRect rect;
};
const std::vector<NamedSprite>& Sprites();
// The sprite of that name (with or without the "Spr"), or null.
const SpriteRect* SpriteByName(const std::string& name);

// One sprite's rectangle over a background index, drawn with BlitSprite.
IndexedPicture SpritePicture(const SpriteRect& sprite, std::uint8_t background);

// The whole atlas over a background index.
IndexedPicture AtlasPicture(std::uint8_t background);

// A 320 x 200 screen and the palette it is seen in:
//   "dissolve"  the logo over the first fractal (gradient palette)
//   "title1"    "presents", "64kb", "intro" over a fractal (gradient)
//   "title2"    "Called" and the logo without its last glyph (gradient)
//   "captions"  every caption over the caption plasma's first frame
//   "landscape" the sun and both tree-line copies (sun palette)
// False for any other name.
bool ComposeScreen(const std::string& name, IndexedPicture& screen, Dac& dac);
extern const char* const ScreenNames;

}  // namespace preview
