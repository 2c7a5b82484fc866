/*
 * Reads and writes the VGA palette entry by entry through the DAC's index and data ports. The
 * fades take their current colours from the DAC itself, not from SavedPal, so anything written to
 * the palette before a fade becomes its starting point. The remaining functions write fixed ranges
 * of entries directly.
 */
#include "video/palette.h"

#include "platform/pc.h"
#include "video/real48.h"

Palette SavedPal{};
Palette WhitePal{};

void ResetPaletteUnit() {
  SavedPal = {};
  WhitePal = {};
}

void SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The index goes first; the DAC then takes three data bytes in the order red, green, blue.
  pc::Out(pc::DacWriteIndexPort, index);
  pc::Out(pc::DacDataPort, red);
  pc::Out(pc::DacDataPort, green);
  pc::Out(pc::DacDataPort, blue);
}

void GetDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  pc::Out(pc::DacReadIndexPort, index);
  red = pc::In(pc::DacDataPort);
  green = pc::In(pc::DacDataPort);
  blue = pc::In(pc::DacDataPort);
}

void ReadPalette() {
  for (int i = 0; i < 256; ++i) {
    GetDacEntry(static_cast<std::uint8_t>(i), SavedPal[i * 3], SavedPal[i * 3 + 1], SavedPal[i * 3 + 2]);
  }
}

void FadeToPalette(const Palette& target, std::uint16_t steps) {
  Palette start;
  std::array<Real48, 768> level;
  for (int i = 0; i < 256; ++i) {
    GetDacEntry(static_cast<std::uint8_t>(i), start[i * 3], start[i * 3 + 1], start[i * 3 + 2]);
  }
  for (int k = 0; k < 768; ++k) level[k] = Real48::FromInt(start[k]);
  if (steps == 0) return;

  // The 32-bit counter lets the loop end at 65,535 steps; a 16-bit one would wrap to 0.
  for (std::uint32_t s = 1; s <= steps; ++s) {
    for (int i = 0; i < 256; ++i) {
      std::uint8_t rgb[3];
      for (int c = 0; c < 3; ++c) {
        const int k = i * 3 + c;
        // The increment depends only on the start and the target, so the
        // last step lands on the target whatever the rounding on the way.
        level[k] = level[k].PlusQuotient(int{target[k]} - int{start[k]}, steps);
        // Only the output is rounded; level keeps its fraction. From 0 to 63 in 2 steps, 31.5 is
        // written as 32, then 63.
        rgb[c] = static_cast<std::uint8_t>(level[k].Round());
      }
      SetDacEntry(static_cast<std::uint8_t>(i), rgb[0], rgb[1], rgb[2]);
    }
    pc::PaceFadeStep();
  }
}

void FadeStep() {
  for (int i = 0; i < 256; ++i) {
    std::uint8_t r, g, b;
    GetDacEntry(static_cast<std::uint8_t>(i), r, g, b);
    // Without the test a 0 would wrap to 255, which the DAC would show as 63.
    if (r > 0) --r;
    if (g > 0) --g;
    if (b > 0) --b;
    SetDacEntry(static_cast<std::uint8_t>(i), r, g, b);
  }
}

void SetGradientPalette() {
  // The ramps meet in equal colours: entries 64 and 65 are both full blue, 128 and 129 both white.
  for (int k = 0; k < 64; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    const auto down = static_cast<std::uint8_t>(63 - k);
    SetDacEntry(static_cast<std::uint8_t>(k + 1), 0, 0, v);
    SetDacEntry(static_cast<std::uint8_t>(k + 65), v, v, 63);
    SetDacEntry(static_cast<std::uint8_t>(k + 129), down, down, down);
  }
  // The green written is the entry number itself; the DAC keeps its low
  // six bits, which makes the ramp 1..63.
  for (int e = 193; e <= 255; ++e) SetDacEntry(static_cast<std::uint8_t>(e), 0, static_cast<std::uint8_t>(e), 0);
}

void BlackenTopRange() {
  for (int e = 193; e <= 255; ++e) SetDacEntry(static_cast<std::uint8_t>(e), 0, 0, 0);
}

void SetSunColours() {
  SetDacEntry(252, 63, 63, 0);
  SetDacEntry(253, 63, 50, 0);
  SetDacEntry(254, 63, 40, 0);
}
