// The first scene: a fractal cloud with the group's logo grows onto a black
// screen out of a single pixel.
//
// The hidden picture waits in TextureBuf. ScreenBuf is both the picture
// shown and the record of what has been revealed: 0 is a pixel still black,
// anything else a pixel already copied. Every value of the hidden picture is
// non-zero (the fractal is 1..192, the logo 200..254), so a pixel once
// revealed stays revealed.
#include <cstdint>
#include <cstring>

#include "driver/demo.h"
#include "driver/timing.h"
#include "pictures/sprites.h"
#include "scenes/dissolve.h"
#include "scenes/scenes.h"
#include "textures/fractal.h"
#include "textures/random.h"
#include "video/palette.h"
#include "video/screen.h"

namespace {

constexpr std::uint16_t PicturePixels = 64000;  // 320 x 200

// A fill count is a 16-bit number, so a clear of the buffer stops one byte
// short of 65,536: the last byte keeps whatever it held.
constexpr std::uint16_t ClearSize = 65535;
constexpr std::uint16_t LastByte = 65535;

// The logo over the fractal, at columns 21..298, rows 75..105.
constexpr std::uint16_t LogoX = 21, LogoY = 75;

// The growth starts from row 100, column 0. Any non-zero value marks it as
// revealed; the first pass overwrites the marker before anything is shown.
constexpr std::uint16_t SeedOffset = 32000;
constexpr std::uint8_t SeedMarker = 3;

// At most one pass every four ticks: wait while TickCount <= mark + 3.
constexpr std::uint16_t PassWait = 3;

// The scene ends at an absolute time of the show, whatever its set-up cost.
constexpr std::int32_t EndTick = 1450;

}  // namespace

void DissolvePass() {
  // The pass tests ScreenBuf as it goes, so a pixel revealed ahead of the
  // scan (to the right or below) is tested later in the same pass and can
  // reveal further pixels at once; to the left and upwards the region grows
  // by at most one pixel a pass.
  for (std::uint32_t k = 0; k < PicturePixels; ++k) {
    if (ScreenBuf[k] == 0) continue;
    // The neighbours are linear offsets: the left one of column 0 is column
    // 319 of the row above, and off the top or bottom of the picture the
    // 16-bit offset lands in the bytes from 64,000 on, which no pass tests
    // and no frame shows. The buffer's very last byte (left of (0, 0), above
    // (319, 0)) belongs to no pixel and the clear does not reach it either:
    // the scene leaves it exactly as it found it.
    const auto j = static_cast<std::uint16_t>(k + NeighbourOffsets[RandomBelow(4)]);
    if (j != LastByte) ScreenBuf[j] = TextureBuf[j];
    ScreenBuf[k] = TextureBuf[k];
  }
}

void MakeDissolvePicture(std::uint8_t* target) {
  MakeFractal(target, 199, 319);
  BlitSprite(target, LogoX, LogoY, SprGroupLogo.x, SprGroupLogo.y, SprGroupLogo.width - 1, SprGroupLogo.height - 1);
}

void DissolveScene() {
  MakeDissolvePicture(TextureBuf);
  std::memset(ScreenBuf, 0, ClearSize);
  // Entry 0 is not among the entries written: it is still black from the
  // mode set, and shows every pixel not yet revealed.
  SetGradientPalette();
  ScreenBuf[SeedOffset] = SeedMarker;
  MarkTick = 0;

  for (;;) {
    // The first pass waits only for TickCount to reach 4, which it has
    // normally done during the set-up.
    TickWait(PassWait);
    SetMark();
    DissolvePass();
    FlipScreen();
    CheckAbort();
    if (TickPassed(EndTick)) return;
  }
}
