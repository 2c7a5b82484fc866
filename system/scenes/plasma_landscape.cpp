// The height-field landscape between the two sky-plane runs.
#include "scenes/plasma_landscape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#include "driver/demo.h"
#include "driver/timing.h"
#include "scenes/scenes.h"
#include "textures/fractal.h"
#include "video/palette.h"
#include "video/screen.h"

namespace plasma_landscape {

std::int16_t TerrainStepX[TerrainAngles];
std::int16_t TerrainStepY[TerrainAngles];
std::int16_t TerrainRowTable[TerrainSteps + 2];
std::int16_t TerrainRowByHeight[(TerrainSteps + 1) * HeightDifferences];
std::uint8_t PlasmaWarp[PlasmaTableSize];
std::int16_t PlasmaRipple[PlasmaTableSize];

std::uint16_t CameraX = 0, CameraY = 0;
std::int16_t Heading = 0;
std::uint8_t CameraHeight = 0;
std::uint8_t PlasmaPhase = 0;
std::uint8_t ColumnPhase = 0;
std::uint16_t MapIndex = 0;

void ResetUnit() {
  std::fill(std::begin(TerrainStepX), std::end(TerrainStepX), 0);
  std::fill(std::begin(TerrainStepY), std::end(TerrainStepY), 0);
  std::fill(std::begin(TerrainRowTable), std::end(TerrainRowTable), 0);
  std::fill(std::begin(TerrainRowByHeight), std::end(TerrainRowByHeight), 0);
  std::fill(std::begin(PlasmaWarp), std::end(PlasmaWarp), 0);
  std::fill(std::begin(PlasmaRipple), std::end(PlasmaRipple), 0);
  CameraX = CameraY = 0;
  Heading = 0;
  CameraHeight = 0;
  PlasmaPhase = 0;
  ColumnPhase = 0;
  MapIndex = 0;
}

namespace {

constexpr std::uint16_t SceneTicks = 2000;
// The last 170 ticks fade out.
constexpr std::int32_t FadeAfterTicks = 1830;
// The camera swings over map columns -50..50 and turns a quarter turn to
// either side of +X, once every 2048 ticks.
constexpr std::int32_t SwingCells = 50;
constexpr std::int32_t TurnScale = -2;

}  // namespace

void InitPlasmaLandscape() {
  MakeFractal(TextureBuf, 255, 255);
  // Only indices 0..192 are drawn; the green top range is not wanted here.
  SetGradientPalette();
  BlackenTopRange();
  for (int a = 0; a < TerrainAngles; ++a) {
    const double angle = a * std::numbers::pi / 1024.0;
    // Truncation toward zero, so that the exact zeros of cos and sin,
    // which the library returns a hair off zero, still give 0.
    TerrainStepX[a] = static_cast<std::int16_t>(std::trunc(256.0 * std::cos(angle)));
    TerrainStepY[a] = static_cast<std::int16_t>(std::trunc(256.0 * std::sin(angle)));
  }
  BuildPlasmaTables();
  for (int i = 1; i <= TerrainSteps + 1; ++i) TerrainRowTable[i] = static_cast<std::int16_t>(1000 / i + 100);
  for (int i = 1; i <= TerrainSteps; ++i) {
    for (int h = -255; h <= 255; ++h) {
      TerrainRowByHeight[i * HeightDifferences + h + 255] = static_cast<std::int16_t>(TerrainRowTable[i] - h * 32 / i);
    }
  }
}

void BuildPlasmaTables() {
  for (int k = 0; k < PlasmaTableSize; ++k) {
    PlasmaWarp[k] = static_cast<std::uint8_t>(k - CosTab[k & 255]);
    PlasmaRipple[k] = static_cast<std::int16_t>(CosTab[(-k) & 255] + 61);
  }
}

void MakePlasmaMap() {
  // Cell (column i, row j) of the map, with the column's own phase c (two
  // units on from the column before) and b = SinTab[-c], is
  //   SinTab[c + i + j - CosTab[i + j]] + CosTab[-j - b] + 61   (indices mod 256).
  // The parts that do not depend on the phase come from PlasmaWarp and
  // PlasmaRipple, so that a cell takes one look-up in SinTab and two in
  // tables read in order.
  std::uint8_t* const heights = PlasmaBuf;
  ColumnPhase = PlasmaPhase;
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned phase = ColumnPhase;
    const std::uint8_t* const warp = PlasmaWarp + i;
    const std::uint8_t b = static_cast<std::uint8_t>(SinTab[static_cast<std::uint8_t>(-ColumnPhase)]);
    const std::int16_t* const ripple = PlasmaRipple + b;
    for (unsigned j = 0; j < 256; ++j) {
      // The sine term is -30..30 and the cosine term -20..20: the height
      // is 11..111.
      heights[j * 256 + i] = static_cast<std::uint8_t>(SinTab[static_cast<std::uint8_t>(phase + warp[j])] + ripple[j]);
    }
    ColumnPhase = static_cast<std::uint8_t>(ColumnPhase + 2);
  }
  PlasmaPhase = static_cast<std::uint8_t>(PlasmaPhase + 5);
}

void PlaceCamera() {
  // The absolute tick count, not the time since the scene began, and read
  // afresh for each of the two.
  CameraX = static_cast<std::uint16_t>(SwingCells * TerrainStepY[CurrentTick() & (TerrainAngles - 1)]);
  Heading = static_cast<std::int16_t>(TurnScale * TerrainStepX[CurrentTick() & (TerrainAngles - 1)]);
  CameraHeight = PlasmaBuf[static_cast<std::uint16_t>((CameraY & 0xFF00) + (CameraX >> 8))];
}

void TerrainSpan(std::uint16_t column, std::int32_t top, std::int32_t bottom, std::uint8_t colour) {
  std::uint8_t* const screen = ScreenBuf;
  // 16-bit offsets, as for every buffer access: nothing can leave the block.
  for (std::int32_t row = top; row <= bottom; ++row) {
    screen[static_cast<std::uint16_t>(row * 320 + column)] = colour;
  }
}

void TerrainColumn(std::uint16_t angle, std::uint16_t x, std::uint16_t y, std::uint16_t column) {
  const std::uint16_t dx = static_cast<std::uint16_t>(TerrainStepX[angle & (TerrainAngles - 1)]);
  const std::uint16_t dy = static_cast<std::uint16_t>(TerrainStepY[angle & (TerrainAngles - 1)]);
  const std::uint8_t* const heights = PlasmaBuf;
  const std::uint8_t* const colours = TextureBuf;
  // Indexed by a map height, each step's part of TerrainRowByHeight, moved
  // by the camera's height, gives the screen row for that map height.
  const std::int16_t* rowOfHeight = TerrainRowByHeight + (255 - CameraHeight);
  std::int32_t prev = 200;
  for (int i = 1; i <= TerrainSteps; ++i) {
    // The ground right under the camera is never drawn: the first sample
    // lies one cell out.
    x = static_cast<std::uint16_t>(x + dx);
    y = static_cast<std::uint16_t>(y + dy);
    MapIndex = static_cast<std::uint16_t>((y & 0xFF00) + (x >> 8));
    rowOfHeight += HeightDifferences;
    const std::int32_t row = rowOfHeight[heights[MapIndex]];
    // A sample shows only where it rises above everything nearer in its
    // column; one that lands below the screen fails against the first 200.
    if (prev > row) {
      TerrainSpan(column, row, prev - 1, colours[MapIndex]);
      prev = row;
    }
  }
}

void DrawTerrainColumns() {
  for (std::uint16_t column = 0; column < TerrainColumns; ++column) {
    TerrainColumn(static_cast<std::uint16_t>((Heading + column + ColumnAngleBase) & (TerrainAngles - 1)), CameraX,
                  CameraY, column);
  }
}

}  // namespace plasma_landscape

void PlasmaLandscapeScene() {
  using namespace plasma_landscape;

  InitPlasmaLandscape();
  CameraY = StartCameraY;
  PlasmaPhase = 0;
  SetMark();

  do {
    MakePlasmaMap();
    PlaceCamera();
    // The sky is index 0, black.
    std::memset(ScreenBuf, 0, 64000);
    DrawTerrainColumns();
    FlipScreen();
    CheckAbort();
    if (CurrentTick() - MarkTick > FadeAfterTicks) FadeStep();
  } while (!TickPassed(TickLimit(MarkTick, SceneTicks)));

  std::memset(ScreenBuf, 0, BufferSize - 1);
  FlipScreen();
}
