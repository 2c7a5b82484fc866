// A VGM stream through the synthesiser.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/opl2/vgm.h"

namespace oplrender {

// The stream's sound at `rate` samples a second: the chip runs at the
// file's YM3812 clock / 72, every write at the chip sample of its VGM
// sample, for the length of the stream's waits; through the card's output
// stage; then resampled (not at all when the rate is the chip's own).
std::vector<std::int16_t> Render(const opl2::VgmStream& stream, int rate);

}  // namespace oplrender
