// The plasma landscape: a true height field, drawn column by column with
// one ray per screen column, over a 256 x 256 plasma height map that is
// recomputed every frame so that the hills keep changing shape. The
// colours come from a fractal made once at the start.
//
// The camera stays on map row 128; it swings sideways along X and turns
// between looking along -Y and +Y, both driven by the absolute TickCount,
// while the plasma moves on by frames. Frames use integer arithmetic only.
//
// The state below belongs to the scene. It is visible here so that the
// tests and benchmarks can drive the pieces of a frame one at a time.
#pragma once

#include <cstdint>

namespace plasma_landscape {

inline constexpr int TerrainAngles = 2048;  // angle units per full turn
inline constexpr int TerrainSteps = 127;    // samples per ray
inline constexpr int TerrainColumns = 320;
// Screen column k looks along angle (Heading + k + ColumnAngleBase) mod
// 2048, so the centre column 160 looks along Heading itself.
inline constexpr int ColumnAngleBase = 1888;
inline constexpr std::uint16_t StartCameraY = 0x8000;  // map row 128.0

// One map cell per step in the view direction, 8.8 fixed point:
// Trunc(256 cos(a pi / 1024)) and Trunc(256 sin(a pi / 1024)).
extern std::int16_t TerrainStepX[TerrainAngles];
extern std::int16_t TerrainStepY[TerrainAngles];
// Entry i (1..128) = 1000 div i + 100: the screen row of a sample at step
// i that lies level with the ground under the camera. Entry 0 is unused.
extern std::int16_t TerrainRowTable[TerrainSteps + 2];

// The height differences a sample can have: a map byte less the camera's.
inline constexpr int HeightDifferences = 511;  // -255..255
// Entry i * 511 + h + 255 = TerrainRowTable[i] - (h * 32) div i: the screen
// row of the sample of step i (1..127) that lies h height units above the
// ground under the camera. Each unit lifts it by 32 / i rows (truncated
// toward zero), so the eye is 1000 / 32 = 31.25 units above the ground.
// Worked out at set-up, so that a ray step looks its row up instead of
// dividing. The 511 entries of step 0 are unused.
extern std::int16_t TerrainRowByHeight[(TerrainSteps + 1) * HeightDifferences];
inline std::int32_t TerrainRow(int step, std::int32_t h) {
  return TerrainRowByHeight[step * HeightDifferences + h + 255];
}

// The parts of the plasma that do not depend on its phase, from SinTab and
// CosTab (table indices taken mod 256): for k in 0..510,
// PlasmaWarp[k] = (k - CosTab[k]) mod 256 and PlasmaRipple[k] = CosTab[-k] + 61.
inline constexpr int PlasmaTableSize = 255 + 255 + 1;
extern std::uint8_t PlasmaWarp[PlasmaTableSize];
extern std::int16_t PlasmaRipple[PlasmaTableSize];

extern std::uint16_t CameraX, CameraY;  // 8.8 map coordinates, wrapping
extern std::int16_t Heading;            // view angle; only its value mod 2048 matters
extern std::uint8_t CameraHeight;       // plasma height under the camera
extern std::uint8_t PlasmaPhase;        // +5 per frame
extern std::uint8_t ColumnPhase;        // MakePlasmaMap's working phase
extern std::uint16_t MapIndex;          // offset of the current sample in both maps

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetUnit();

// The set-up: the colour fractal, the palette, and every table above.
void InitPlasmaLandscape();
// Fills PlasmaWarp and PlasmaRipple (part of InitPlasmaLandscape).
void BuildPlasmaTables();

// Writes all 65,536 heights (11..111) of PlasmaBuf for PlasmaPhase, then
// moves the phase on by 5.
void MakePlasmaMap();

// Sets CameraX and Heading from TickCount and reads CameraHeight from the
// map just made.
void PlaceCamera();

// Draws the 320 columns from the current camera into ScreenBuf.
void DrawTerrainColumns();
// Casts the ray of one screen column from (x, y) along angle (0..2047).
void TerrainColumn(std::uint16_t angle, std::uint16_t x, std::uint16_t y, std::uint16_t column);
// Fills rows top..bottom of one column with colour; nothing when bottom is above top.
void TerrainSpan(std::uint16_t column, std::int32_t top, std::int32_t bottom, std::uint8_t colour);

}  // namespace plasma_landscape
