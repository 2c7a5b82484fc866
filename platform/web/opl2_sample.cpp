// The synthesiser's float-to-sample conversion, for the page. It lives
// beside the file resampler, which needs libsoxr and is not part of the
// page; the live resampler calls it for every sample it makes.
#include <algorithm>
#include <cmath>

#include "platform/opl2/resampler.h"

namespace opl2 {

std::int16_t ToSample16(float value) {
  const float rounded = std::round(value);
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

}  // namespace opl2
