// From the chip's 49,716 samples a second to an output rate, band-limited
// (libsoxr, very high quality: flat to 91% of the lower Nyquist frequency
// and more than 170 dB of stop-band rejection, so nothing above the output
// rate's Nyquist frequency folds back into the audible band). At equal
// rates the samples pass through untouched.
//
// It works in blocks of several hundred samples, which is of no concern
// for a file; a live device uses platform/live_resampler.h.
//
// Deterministic: one thread, no dither; the float output is rounded to
// 16 bits (platform/sample16.h), halfway cases away from zero, and clipped.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sample16.h"

typedef struct soxr* soxr_t;

namespace audio {

class Resampler {
 public:
  Resampler(double inputRate, double outputRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  double InputRate() const { return inputRate_; }
  double OutputRate() const { return outputRate_; }
  bool PassesThrough() const { return soxr_ == nullptr; }

  // Streaming: input in, whatever output is ready appended to out.
  void Process(const std::int16_t* input, std::size_t count, std::vector<std::int16_t>& out);
  // The end of the input: the rest of the output, so that count input
  // samples give exactly round(count * output rate / input rate) output
  // samples in all.
  void Flush(std::vector<std::int16_t>& out);

  // The filter's delay, in output samples.
  double Delay() const;

 private:
  void Convert(const float* in, std::size_t count, std::vector<std::int16_t>& out);

  double inputRate_, outputRate_;
  soxr_t soxr_ = nullptr;
  std::uint64_t consumed_ = 0, produced_ = 0;
  std::vector<float> inFloat_, outFloat_;
};

}  // namespace audio
