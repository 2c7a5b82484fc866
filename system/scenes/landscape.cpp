// The sky plane, run twice: forwards after the zoom-out and backwards after
// the plasma landscape.
#include "scenes/landscape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#include "driver/demo.h"
#include "driver/timing.h"
#include "pictures/sprites.h"
#include "scenes/scenes.h"
#include "textures/fractal.h"
#include "video/palette.h"
#include "video/screen.h"

namespace landscape {

std::int16_t PlaneStepX[PlaneAngles];
std::int16_t PlaneStepY[PlaneAngles];
std::int16_t PlaneRowTable[PlaneSteps + 2];

std::uint16_t CameraX = 0, CameraY = 0;
std::uint16_t MapIndex = 0;
std::int32_t FrameNo = 0;
std::int32_t SceneStart = 0;

void ResetUnit() {
  std::fill(std::begin(PlaneStepX), std::end(PlaneStepX), 0);
  std::fill(std::begin(PlaneStepY), std::end(PlaneStepY), 0);
  std::fill(std::begin(PlaneRowTable), std::end(PlaneRowTable), 0);
  CameraX = CameraY = 0;
  MapIndex = 0;
  FrameNo = 0;
  SceneStart = 0;
}

namespace {

constexpr std::uint16_t SceneTicks = 800;
// The fade-out starts once more than this many ticks have passed: the last
// 70 ticks, time for the 63 steps that make any palette black.
constexpr std::int32_t FadeAfterTicks = 730;
// The camera moves once TickCount is more than this past the last move.
constexpr std::uint16_t TicksBetweenMoves = 5;

// The tree line's top row; it hides the horizon and the far plane.
constexpr std::uint16_t TreeLineTop = 130;
constexpr std::uint16_t SecondTreeLineX = 232;
constexpr std::uint16_t SecondTreeLineLastColumn = 87;
// Span heights count upwards from the bottom screen row.
constexpr std::int32_t BottomRow = 199;

}  // namespace

void BuildPlaneStepTables() {
  for (int a = 0; a < PlaneAngles; ++a) {
    const double angle = a * std::numbers::pi / 512.0;
    // Truncation toward zero: the exact zeros of cos and sin come out of
    // the library a hair off zero and must still give 0.
    PlaneStepX[a] = static_cast<std::int16_t>(std::trunc(256.0 * std::cos(angle)));
    PlaneStepY[a] = static_cast<std::int16_t>(std::trunc(500.0 * std::sin(angle)));
  }
}

void BuildPlaneRowTable() {
  for (int i = 1; i <= PlaneSteps + 1; ++i) PlaneRowTable[i] = static_cast<std::int16_t>(1000 / i + 30);
}

void LandscapeSpan(std::uint16_t column, std::int16_t low, std::int16_t high, std::uint8_t colour) {
  const std::int32_t top = BottomRow - high;
  const std::int32_t bottom = BottomRow - low;
  std::uint8_t* const screen = ScreenBuf;
  // Offsets are 16-bit like every buffer access, so even a span reaching
  // off the picture stays inside the 64 KB block.
  for (std::int32_t row = top; row <= bottom; ++row) {
    screen[static_cast<std::uint16_t>(row * 320 + column)] = colour;
  }
}

void LandscapeColumn(std::uint16_t angle, std::uint16_t x, std::uint16_t y, std::uint16_t column) {
  const std::uint16_t dx = static_cast<std::uint16_t>(PlaneStepX[angle & (PlaneAngles - 1)]);
  const std::uint16_t dy = static_cast<std::uint16_t>(PlaneStepY[angle & (PlaneAngles - 1)]);
  const std::uint8_t* const texture = TextureBuf;
  std::int16_t prev = 200;
  for (int i = 1; i <= PlaneSteps; ++i) {
    // The first sample lies one step out, never under the camera itself.
    x = static_cast<std::uint16_t>(x + dx);
    y = static_cast<std::uint16_t>(y + dy);
    MapIndex = static_cast<std::uint16_t>((y & 0xFF00) + (x >> 8));
    const std::int16_t h = PlaneRowTable[i];
    // Only a step that lands lower than the last drawn one shows; the far
    // steps that round to the same row are dropped.
    if (prev > h) {
      LandscapeSpan(column, h, static_cast<std::int16_t>(prev - 1), texture[MapIndex]);
      prev = h;
    }
  }
}

void DrawLandscapeFrame() {
  for (std::uint16_t column = 0; column < PlaneColumns; ++column) {
    LandscapeColumn(static_cast<std::uint16_t>((column + ColumnAngleBase) & (PlaneAngles - 1)), CameraX, CameraY,
                    column);
  }
  DrawSunAndTreeLine(SunX(FrameNo), SunY(FrameNo));
}

void DrawSunAndTreeLine(std::int16_t sunX, std::int16_t sunY) {
  // No clipping: a sun further out than the screen's sides comes back in
  // one row up or down, wrapped around the side edges, and always stays
  // within the picture.
  BlitSprite(ScreenBuf, static_cast<std::uint16_t>(sunX), static_cast<std::uint16_t>(sunY), SprSun.x, SprSun.y,
             SprSun.width - 1, SprSun.height - 1);
  // The tree line is 238 columns wide; a second copy of its first 88
  // columns closes the gap up to column 319.
  BlitSprite(ScreenBuf, 0, TreeLineTop, SprTreeLine.x, SprTreeLine.y, SprTreeLine.width - 1, SprTreeLine.height - 1);
  BlitSprite(ScreenBuf, SecondTreeLineX, TreeLineTop, SprTreeLine.x, SprTreeLine.y, SecondTreeLineLastColumn,
             SprTreeLine.height - 1);
}

}  // namespace landscape

void LandscapeScene(std::int16_t speed) {
  using namespace landscape;

  BuildPlaneStepTables();
  // Below the tree line nothing else is ever drawn: this fill is the
  // ground for the whole run.
  std::memset(ScreenBuf, GroundColour, 64000);
  MakeFractal(TextureBuf, 255, 255);
  SetGradientPalette();
  SetSunColours();
  BuildPlaneRowTable();
  CameraX = 0;
  CameraY = StartCameraY;
  FrameNo = 0;
  SetMark();
  SceneStart = CurrentTick();

  do {
    DrawLandscapeFrame();
    FlipScreen();
    // At most one move per frame and one per six ticks, so a slow frame
    // slows the flight instead of making it jump.
    if (TickPassed(TickLimit(MarkTick, TicksBetweenMoves))) {
      CameraX = static_cast<std::uint16_t>(CameraX + static_cast<std::uint16_t>(speed));
      SetMark();
    }
    CheckAbort();
    if (CurrentTick() - FadeAfterTicks > SceneStart) FadeStep();
    ++FrameNo;
  } while (!TickPassed(TickLimit(SceneStart, SceneTicks)));

  std::memset(ScreenBuf, 0, BufferSize - 1);
  FlipScreen();
}
