// Everything the show does to the VGA palette.
#pragma once

#include <array>
#include <cstdint>

// 256 entries of red, green and blue, 0..63 each: entry i is bytes 3i..3i+2.
using Palette = std::array<std::uint8_t, 768>;

extern Palette SavedPal;  // filled by ReadPalette
extern Palette WhitePal;  // all 63 once the title scene has filled it

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetPaletteUnit();

// One DAC entry through the index and data ports.
void SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void GetDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);

// SavedPal := the DAC's 256 entries.
void ReadPalette();

// Moves the DAC from what it holds now to target in `steps` equal steps.
// Each step rewrites all 256 entries; after the last the DAC holds target
// exactly. 0 steps only reads the DAC.
void FadeToPalette(const Palette& target, std::uint16_t steps);

// Lowers every DAC component above 0 by one.
void FadeStep();

// Entries 1..255: black to blue, blue to white, white to black, and the
// green ramp of 193..255. Entry 0 is left alone.
void SetGradientPalette();

// Entries 193..255 black.
void BlackenTopRange();

// Entries 252, 253, 254: the sun's yellow and oranges.
void SetSunColours();
