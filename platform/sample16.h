// The synthesiser's samples in 16 bits: a float in 16-bit units rounded,
// halfway cases away from zero, and clipped. Both resamplers end in it, the
// live one (live_resampler.h) and the file one (tools/audio/resampler.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pc {

inline std::int16_t ToSample16(float value) {
  const float rounded = std::round(value);
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

}  // namespace pc
