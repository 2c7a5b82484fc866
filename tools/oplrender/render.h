// A VGM stream through the synthesiser.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/opl2/vgm.h"

namespace oplrender {

// The stream's sound at `rate` samples a second: the chip runs at the
// file's YM3812 clock / 72, every write at the chip sample of its VGM
// sample, for the length of the stream's waits; through the card's output
// stage, at the card's gain moved by `gainDb` (below 0 for streams louder
// than the show); then resampled (not at all when the rate is the chip's
// own). `clipped`, when given, receives the number of samples the output
// stage clipped.
std::vector<std::int16_t> Render(const opl2::VgmStream& stream, int rate, double gainDb = 0,
                                 std::uint64_t* clipped = nullptr);

}  // namespace oplrender
