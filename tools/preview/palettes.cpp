#include "tools/preview/palettes.h"

#include "platform/virtual/virtual_machine.h"
#include "scenes/plasma_caption.h"
#include "video/palette.h"

namespace preview {

namespace {

// Runs the show's own palette set-up on a machine of its own and reads the
// DAC back, so that a preview can never drift from what the show writes.
template <typename SetUp>
Dac FromTheShow(SetUp setUp) {
  pc::VirtualMachine machine;
  pc::Machine* previous = pc::Machine::Active();
  pc::Machine::Activate(&machine);
  machine.SetVideoMode(pc::GraphicsMode);
  setUp();
  Dac dac{};
  for (int i = 0; i < 256; ++i) GetDacEntry(static_cast<std::uint8_t>(i), dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]);
  pc::Machine::Activate(previous);
  return dac;
}

}  // namespace

Dac GradientPalette() {
  return FromTheShow([] { SetGradientPalette(); });
}

Dac SunPalette() {
  return FromTheShow([] {
    SetGradientPalette();
    SetSunColours();
  });
}

Dac CaptionPalette() {
  // The scene finds the DAC black, faded out by the landscape before it.
  return FromTheShow([] {
    for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<std::uint8_t>(i), 0, 0, 0);
    plasma_caption::SetCaptionPalette();
  });
}

bool PaletteByName(const std::string& name, Dac& dac) {
  if (name == "gradient") {
    dac = GradientPalette();
  } else if (name == "sun") {
    dac = SunPalette();
  } else if (name == "caption") {
    dac = CaptionPalette();
  } else {
    return false;
  }
  return true;
}

}  // namespace preview
