// The sky plane: a 256 x 256 fractal laid on a flat plane above the viewer,
// seen from below, with a drifting sun and a tree-line silhouette.
//
// The plane has no heights, so the screen row of a sample depends only on
// how many steps along its ray it lies: near steps fill the top of the
// screen, far steps crowd towards a horizon hidden behind the tree line.
// Everything a frame does is integer work on 16-bit map coordinates in 8.8
// fixed point (high byte = map cell), which wrap so that the map repeats.
//
// The state below belongs to one run of LandscapeScene; every run rebuilds
// it. It is visible here so that the tests and benchmarks can drive the
// pieces of a frame one at a time.
#pragma once

#include <cstdint>

#include "driver/demo.h"

namespace landscape {

inline constexpr int PlaneAngles = 1024;  // angle units per full turn
inline constexpr int PlaneSteps = 127;    // samples per ray
inline constexpr int PlaneColumns = 320;
// Screen column k looks along angle (k + ColumnAngleBase) mod 1024, so the
// centre column 160 looks straight along +X.
inline constexpr int ColumnAngleBase = 1888;
inline constexpr std::uint8_t GroundColour = 220;      // the band below the trees
inline constexpr std::uint16_t StartCameraY = 0x8000;  // map row 128.0

// Per-step advance along X and Y for each view angle, 8.8 fixed point:
// Trunc(256 cos(a pi / 512)) and Trunc(500 sin(a pi / 512)). The larger Y
// amplitude stretches the view sideways; PlaneStepY also steers the sun.
extern std::int16_t PlaneStepX[PlaneAngles];
extern std::int16_t PlaneStepY[PlaneAngles];
// Entry i (1..128) = 1000 div i + 30: the height above the bottom row 199
// at which the sample of step i is drawn. Entry 0 is never used.
extern std::int16_t PlaneRowTable[PlaneSteps + 2];

extern std::uint16_t CameraX, CameraY;  // 8.8 map coordinates, wrapping
extern std::uint16_t MapIndex;          // TextureBuf offset of the current sample
extern std::int32_t FrameNo;            // 0 at the first frame of a run
extern std::int32_t SceneStart;         // TickCount when the frame loop begins

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetUnit();

// Fills PlaneStepX and PlaneStepY (floating point, set-up only).
void BuildPlaneStepTables();
// Fills PlaneRowTable.
void BuildPlaneRowTable();

// Casts the ray of one screen column from (x, y) along angle (0..1023).
void LandscapeColumn(std::uint16_t angle, std::uint16_t x, std::uint16_t y, std::uint16_t column);
// Fills the rows of one column between the heights low and high (above the
// bottom row, inclusive) with colour; nothing when high is below low.
void LandscapeSpan(std::uint16_t column, std::int16_t low, std::int16_t high, std::uint8_t colour);

// Where the sun is drawn in frame n: it swings sideways with the period of
// PlaneStepY (1024 frames) and bobs with that of SinTab (256 frames).
inline std::int16_t SunX(std::int32_t frameNo) { return PlaneStepY[frameNo & (PlaneAngles - 1)]; }
inline std::int16_t SunY(std::int32_t frameNo) { return static_cast<std::int16_t>(SinTab[frameNo & 255] + 100); }

// Draws one whole frame into ScreenBuf from the current camera: the plane,
// the sun for FrameNo, and the two copies of the tree line.
void DrawLandscapeFrame();
// The part of a frame over the plane: the sun at (sunX, sunY), then the
// tree line along the bottom, its first 88 columns once more at the right.
void DrawSunAndTreeLine(std::int16_t sunX, std::int16_t sunY);

}  // namespace landscape
