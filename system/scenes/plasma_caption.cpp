// The last scene: the credits over a sine plasma.
#include "scenes/plasma_caption.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "driver/demo.h"
#include "driver/timing.h"
#include "pictures/sprites.h"
#include "scenes/scenes.h"
#include "video/palette.h"
#include "video/screen.h"

namespace plasma_caption {

namespace {

// A whole sprite of the catalogue, shown at (x, y) from shownAfter on.
constexpr Caption Show(std::uint16_t shownAfter, std::uint16_t x, std::uint16_t y, const SpriteRect& sprite) {
  const auto lastColumn = static_cast<std::uint16_t>(sprite.width - 1);
  const auto lastRow = static_cast<std::uint16_t>(sprite.height - 1);
  return Caption{shownAfter, x, y, sprite.x, sprite.y, lastColumn, lastRow};
}

constexpr std::uint16_t SceneTicks = 1000;
// The last 70 ticks fade out.
constexpr std::int32_t FadeAfterTicks = 930;
// Where both waves are 0 the pixel is this index, a very dark magenta.
constexpr int PlasmaCentre = 70;

}  // namespace

// "intro" and "by" centred at the top; "Coding:" (in two pieces that meet
// in its "o") over the coder's handle on the left; "Music:" over the
// musician's handle on the right.
const Caption CaptionSchedule[CaptionCount] = {
    Show(50, 127, 20, SprIntro),          Show(100, 137, 60, SprBy),        Show(150, 50, 110, SprCodingHead),
    Show(150, 70, 110, SprCodingLabel),   Show(180, 60, 135, SprCoderName), Show(230, 190, 111, SprMusicLabel),
    Show(260, 200, 133, SprMusicianName),
};

std::uint8_t CaptionWarp[CaptionWarpSize];
std::int16_t CaptionRipple[CaptionRippleSize];

std::int32_t SceneStart = 0;
std::uint8_t CaptionPhase = 0;
std::uint8_t CaptionColumnPhase = 0;

void ResetUnit() {
  std::fill(std::begin(CaptionWarp), std::end(CaptionWarp), 0);
  std::fill(std::begin(CaptionRipple), std::end(CaptionRipple), 0);
  SceneStart = 0;
  CaptionPhase = 0;
  CaptionColumnPhase = 0;
}

void SetCaptionPalette() {
  for (int k = 0; k < 64; ++k) {
    const auto up = static_cast<std::uint8_t>(k);
    const auto down = static_cast<std::uint8_t>(63 - k);
    SetDacEntry(static_cast<std::uint8_t>(k + 1), 0, down, down);
    // Entry 64 comes round twice, black both times.
    SetDacEntry(static_cast<std::uint8_t>(k + 64), up, 0, up);
    // The lettering's range: dark rims, bright strokes.
    SetDacEntry(static_cast<std::uint8_t>(k + 191), up, 0, up);
  }
}

void BuildCaptionPlasmaTables() {
  for (int k = 0; k < CaptionWarpSize; ++k) CaptionWarp[k] = static_cast<std::uint8_t>(k - CosTab[k & 255]);
  for (int k = 0; k < CaptionRippleSize; ++k) {
    CaptionRipple[k] = static_cast<std::int16_t>(CosTab[(-k) & 255] + PlasmaCentre);
  }
}

void DrawCaptionPlasma() {
  // Pixel (x, y), with the column's own phase c (two units on from the
  // column before) and b = SinTab[-c], is
  //   CosTab[-y - b] + SinTab[c + x + y - CosTab[x + y]] + 70   (indices mod 256).
  // The parts that do not depend on the phase come from CaptionWarp and
  // CaptionRipple, so that a pixel takes one look-up in SinTab and two in
  // tables read in order.
  std::uint8_t* const screen = ScreenBuf;
  CaptionColumnPhase = CaptionPhase;
  for (unsigned x = 0; x < 320; ++x) {
    const unsigned phase = CaptionColumnPhase;
    const std::uint8_t* const warp = CaptionWarp + x;
    const std::int16_t* const ripple =
        CaptionRipple + static_cast<std::uint8_t>(SinTab[static_cast<std::uint8_t>(-CaptionColumnPhase)]);
    for (unsigned y = 0; y < 200; ++y) {
      // The two waves add up to -50..50: every pixel is an index 20..120.
      screen[y * 320 + x] = static_cast<std::uint8_t>(ripple[y] + SinTab[static_cast<std::uint8_t>(phase + warp[y])]);
    }
    CaptionColumnPhase = static_cast<std::uint8_t>(CaptionColumnPhase + 2);
  }
}

void DrawCaptions() {
  // Each caption shows from the first frame after its tick and stays.
  for (const Caption& c : CaptionSchedule) {
    if (TickPassed(TickLimit(SceneStart, c.shownAfter))) DrawCaption(c);
  }
}

void DrawCaption(const Caption& c) { BlitSprite(ScreenBuf, c.x, c.y, c.atlasX, c.atlasY, c.lastColumn, c.lastRow); }

}  // namespace plasma_caption

void PlasmaCaptionScene() {
  using namespace plasma_caption;

  SetCaptionPalette();
  BuildCaptionPlasmaTables();
  SceneStart = CurrentTick();
  CaptionPhase = 0;

  for (;;) {
    DrawCaptionPlasma();
    DrawCaptions();
    WaitRetrace();
    FlipScreen();
    CaptionPhase = static_cast<std::uint8_t>(CaptionPhase + 5);
    CheckAbort();
    if (CurrentTick() - SceneStart > FadeAfterTicks) FadeStep();
    if (TickPassed(TickLimit(SceneStart, SceneTicks))) break;
  }

  std::memset(ScreenBuf, 0, BufferSize - 1);
  FlipScreen();
}
