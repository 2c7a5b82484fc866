#include "tools/audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace audio {

Resampler::Resampler(double inputRate, double outputRate) : inputRate_(inputRate), outputRate_(outputRate) {
  if (inputRate == outputRate) return;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
  if (error || !soxr_) throw std::runtime_error(std::string("resampler: ") + (error ? error : "cannot create"));
}

Resampler::~Resampler() {
  if (soxr_) soxr_delete(soxr_);
}

double Resampler::Delay() const { return soxr_ ? soxr_delay(soxr_) : 0.0; }

void Resampler::Convert(const float* in, std::size_t count, std::vector<std::int16_t>& out) {
  for (std::size_t i = 0; i < count; ++i) out.push_back(pc::ToSample16(in[i]));
  produced_ += count;
}

void Resampler::Process(const std::int16_t* input, std::size_t count, std::vector<std::int16_t>& out) {
  consumed_ += count;
  if (!soxr_) {
    out.insert(out.end(), input, input + count);
    produced_ += count;
    return;
  }
  inFloat_.assign(input, input + count);
  outFloat_.resize(static_cast<std::size_t>(std::ceil(count * outputRate_ / inputRate_)) + 64);
  std::size_t offset = 0;
  while (true) {
    std::size_t inDone = 0, outDone = 0;
    soxr_process(soxr_, inFloat_.data() + offset, count - offset, &inDone, outFloat_.data(), outFloat_.size(),
                 &outDone);
    Convert(outFloat_.data(), outDone, out);
    offset += inDone;
    if (offset >= count && outDone < outFloat_.size()) break;
  }
}

void Resampler::Flush(std::vector<std::int16_t>& out) {
  const std::uint64_t expected =
      static_cast<std::uint64_t>(std::llround(static_cast<double>(consumed_) * outputRate_ / inputRate_));
  if (soxr_) {
    outFloat_.resize(4096);
    while (produced_ < expected) {
      std::size_t outDone = 0;
      soxr_process(soxr_, nullptr, 0, nullptr, outFloat_.data(), outFloat_.size(), &outDone);
      if (outDone == 0) break;
      const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(outDone, expected - produced_));
      Convert(outFloat_.data(), keep, out);
    }
  }
  // A filter that gives back a sample or two less than the exact length
  // is made up with silence at the very end.
  while (produced_ < expected) {
    out.push_back(0);
    ++produced_;
  }
}

}  // namespace audio
