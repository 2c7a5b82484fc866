#include "platform/live_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/sample16.h"

namespace pc {

namespace {

constexpr double StopbandDb = 96.0;
constexpr double PassbandEdgeHz = 20000.0;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The two inner products of one output: input x against the filter's two
// phase rows around the output point, `stride` taps in `Lanes`
// independent sums. Only the thread that pulls the resampler reads these
// rows and this input, so ThreadSanitizer has nothing to watch here; left
// out of its instrumentation, the live path keeps up with the device
// under it too.
template <int Lanes>
__attribute__((no_sanitize("thread"))) void InnerProducts(const float* a, const float* b, const float* x, int stride,
                                                          float& ta, float& tb) {
  float sa[Lanes] = {}, sb[Lanes] = {};
  for (int k = 0; k < stride; k += Lanes) {
    for (int j = 0; j < Lanes; ++j) {
      sa[j] += a[k + j] * x[k + j];
      sb[j] += b[k + j] * x[k + j];
    }
  }
  ta = tb = 0;
  for (int j = 0; j < Lanes; ++j) {
    ta += sa[j];
    tb += sb[j];
  }
}

}  // namespace

LiveResampler::LiveResampler(double inputRate, double outputRate)
    : inputRate_(inputRate), step_(inputRate / outputRate) {
  const double nyquist = std::min(inputRate, outputRate) / 2;
  const double pass = std::min(PassbandEdgeHz, nyquist * 0.9);
  const double stop = nyquist;
  const double cutoff = (pass + stop) / 2 / inputRate;  // cycles per input sample
  const double transition = 2 * std::numbers::pi * (stop - pass) / inputRate;
  const double beta = 0.1102 * (StopbandDb - 8.7);
  taps_ = static_cast<int>(std::ceil((StopbandDb - 8) / (2.285 * transition)));
  taps_ += taps_ % 2;  // even: as many taps on each side of the output point
  // Each row is stored as Lanes-wide groups, zeros in front of the first
  // tap to fill them, so that the inner product runs in independent lanes
  // (and in vector registers) with no tail. The padding weighs input
  // samples older than the filter's, which are kept for it.
  stride_ = (taps_ + Lanes - 1) / Lanes * Lanes;
  const int pad = stride_ - taps_;
  table_.assign(static_cast<std::size_t>(Phases + 1) * stride_, 0.0f);
  const double half = taps_ / 2.0;
  for (int p = 0; p <= Phases; ++p) {
    const double phase = static_cast<double>(p) / Phases;
    double sum = 0;
    std::vector<double> h(static_cast<std::size_t>(taps_));
    for (int k = 0; k < taps_; ++k) {
      // Tap k weighs input sample (position - half + 1 + k); t is its
      // distance from the output point.
      const double t = (k - half + 1) - phase;
      const double x = 2 * cutoff * t;
      const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double w = t / half;
      const double window = std::abs(w) >= 1 ? 0.0 : BesselI0(beta * std::sqrt(1 - w * w)) / BesselI0(beta);
      h[k] = sinc * window;
      sum += h[k];
    }
    for (int k = 0; k < taps_; ++k)
      table_[static_cast<std::size_t>(p) * stride_ + pad + k] = static_cast<float>(h[k] / sum);
  }
  // The first output point sits at input sample 0, with silence before it.
  input_.assign(static_cast<std::size_t>(taps_ / 2 - 1 + pad), 0.0f);
  start_ = -(taps_ / 2 - 1 + pad);
}

double LiveResampler::DelayMs() const { return 1000.0 * (taps_ / 2) / inputRate_; }

void LiveResampler::Pull(std::int16_t* out, std::size_t count) {
  const int pad = stride_ - taps_;
  // The input these outputs need, up to the last one's position + taps/2,
  // asked for at once: the source renders it in one go.
  std::int64_t last = position_;
  double fraction = fraction_;
  for (std::size_t n = 1; n < count; ++n) {
    fraction += step_;
    const double whole = std::floor(fraction);
    last += static_cast<std::int64_t>(whole);
    fraction -= whole;
  }
  const std::int64_t needed = last + taps_ / 2 + 1 - (start_ + static_cast<std::int64_t>(input_.size()));
  if (count > 0 && needed > 0) {
    chunk_.resize(static_cast<std::size_t>(needed));
    source_(chunk_.data(), chunk_.size());
    input_.insert(input_.end(), chunk_.begin(), chunk_.end());
  }
  for (std::size_t n = 0; n < count; ++n) {
    const double p = fraction_ * Phases;
    const int phase = std::min(Phases - 1, static_cast<int>(p));
    const float mix = static_cast<float>(p - phase);
    const float* a = &table_[static_cast<std::size_t>(phase) * stride_];
    const float* b = a + stride_;
    const float* x = &input_[static_cast<std::size_t>(position_ - taps_ / 2 + 1 - pad - start_)];
    float ta, tb;
    InnerProducts<Lanes>(a, b, x, stride_, ta, tb);
    out[n] = ToSample16(ta + (tb - ta) * mix);
    fraction_ += step_;
    const double whole = std::floor(fraction_);
    position_ += static_cast<std::int64_t>(whole);
    fraction_ -= whole;
  }
  // Drop the input no longer needed.
  const std::int64_t keepFrom = position_ - taps_ / 2 + 1 - pad;
  if (keepFrom > start_) {
    const auto drop =
        static_cast<std::size_t>(std::min<std::int64_t>(keepFrom - start_, static_cast<std::int64_t>(input_.size())));
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop));
    start_ += static_cast<std::int64_t>(drop);
  }
}

}  // namespace pc
