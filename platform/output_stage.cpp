#include "platform/output_stage.h"

#include <cmath>
#include <numbers>

namespace pc {

OutputStage::OutputStage(double sampleRate, double gainDb)
    : gainDb_(gainDb),
      gain_(std::pow(10.0, gainDb / 20.0)),
      pole_(std::exp(-2.0 * std::numbers::pi * OutputHighPassHz / sampleRate)) {}

void OutputStage::Process(std::int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The capacitor passes changes and forgets a level with a time
    // constant of 1 / (2 pi f): y[n] = p (y[n-1] + x[n] - x[n-1]).
    const double in = samples[i];
    const double out = pole_ * (previousOut_ + in - previousIn_);
    previousIn_ = in;
    previousOut_ = out;
    const double amplified = std::nearbyint(out * gain_);
    if (amplified > 32767.0) {
      samples[i] = 32767;
      ++clipped_;
    } else if (amplified < -32768.0) {
      samples[i] = -32768;
      ++clipped_;
    } else {
      samples[i] = static_cast<std::int16_t>(amplified);
    }
  }
}

}  // namespace pc
