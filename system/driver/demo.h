// The intro's entry point, its start-up, its scene sequence and its end.
#pragma once

#include <cstdint>

// The three 64 KB blocks every effect draws with. Each spans the full
// 65,536 bytes, so a 16-bit offset can never leave it.
inline constexpr std::uint32_t BufferSize = 65536;
extern std::uint8_t* ScreenBuf;   // the frame being drawn, 320 x 200
extern std::uint8_t* TextureBuf;  // a source picture or a 256 x 256 fractal map
extern std::uint8_t* PlasmaBuf;   // the plasma landscape's 256 x 256 height map

// SinTab[i] = 30 sin(i pi / 128), one period; CosTab[i] = 20 cos(i pi / 64),
// two periods; both rounded to the nearest integer. Index with a byte.
extern std::int16_t SinTab[256];
extern std::int16_t CosTab[256];

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetDemoUnit();
// Fills SinTab and CosTab (InitDemo does it).
void BuildSineTables();

// Buffers, tables, graphics mode, music.
void InitDemo();

// Waits for the end of the show: until TickCount passes 7600.
void FinalWait();

// Frees the buffers, sets text mode, stops the music, says goodbye and ends
// the program with exit code 0. The only way out once the show runs.
[[noreturn]] void Shutdown();

// The program: start-up, the scenes in order, the final wait, Shutdown.
[[noreturn]] void DemoMain();
