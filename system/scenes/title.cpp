// The second scene: the title words, in two passes. Each pass flashes the
// screen to white, draws a new fractal behind the white, lets the picture
// and its first word emerge as the palette fades slowly back, and adds the
// remaining words one by one.
//
// The scene sets no palette of its own: it fades back, twice, to whatever
// the dissolve left in the DAC (the gradient palette, entry 0 black). The
// white palette includes entry 0, so the flashes turn the background white
// too, and the fades back make it black again. Its last picture stays in
// ScreenBuf for the zoom-out.
#include <cstdint>

#include "driver/demo.h"
#include "driver/timing.h"
#include "pictures/sprites.h"
#include "scenes/scenes.h"
#include "scenes/title.h"
#include "textures/fractal.h"
#include "video/palette.h"
#include "video/screen.h"

namespace {

constexpr std::uint8_t FullWhite = 63;
constexpr std::uint16_t FlashSteps = 300;    // to white: quick
constexpr std::uint16_t EmergeSteps = 1000;  // back from white: slow

}  // namespace

void title::DrawWord(const Word& word) {
  BlitSprite(ScreenBuf, word.x, word.y, word.sprite.x, word.sprite.y, word.lastColumn,
             static_cast<std::uint16_t>(word.sprite.height - 1));
}

void TitleScene() {
  using title::DrawWord;
  ReadPalette();
  WhitePal.fill(FullWhite);

  // First pass: "presents", "64kb", "intro". The frame flipped while the
  // palette is all white stays invisible until the fade brings it out.
  FadeToPalette(WhitePal, FlashSteps);
  MakeFractal(ScreenBuf, 199, 319);
  DrawWord(title::FirstPass[0]);
  FlipScreen();
  WaitTicks(10);
  FadeToPalette(SavedPal, EmergeSteps);
  WaitTicks(100);
  DrawWord(title::FirstPass[1]);
  FlipScreen();
  WaitTicks(50);
  DrawWord(title::FirstPass[2]);
  FlipScreen();
  WaitTicks(100);

  // Second pass: a new fractal replaces the whole picture, words included.
  FadeToPalette(WhitePal, FlashSteps);
  MakeFractal(ScreenBuf, 199, 319);
  DrawWord(title::SecondPass[0]);
  FlipScreen();
  WaitTicks(10);
  FadeToPalette(SavedPal, EmergeSteps);
  WaitTicks(50);
  DrawWord(title::SecondPass[1]);
  FlipScreen();
  WaitTicks(100);
}
