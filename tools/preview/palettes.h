// The palettes the atlas is seen in, as the DAC holds them (6-bit
// components), for tools that draw pictures outside the show.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace preview {

using Dac = std::array<std::uint8_t, 768>;

// The dissolve and title scenes' palette: SetGradientPalette after the mode
// set (entry 0 black).
Dac GradientPalette();
// The landscape's: SetGradientPalette, then SetSunColours.
Dac SunPalette();
// The closing captions' palette (SetCaptionPalette over a black DAC): 1..64
// cyan to black, 64..127 and 191..254 black to magenta, the rest black.
Dac CaptionPalette();

// "gradient", "sun" or "caption"; false for any other name.
bool PaletteByName(const std::string& name, Dac& dac);

}  // namespace preview
