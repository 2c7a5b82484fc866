// A resampler for a live device, where the filter's delay is heard.
//
// libsoxr (tools/audio/resampler.h) filters in blocks of several hundred samples, so
// pulling a device's buffer through it runs the chip up to 19 ms ahead of
// what is heard, and every register write would have to wait that long.
// This one is a plain polyphase windowed-sinc filter that asks its source,
// at each pull, for exactly the input that pull needs: a Kaiser window for
// 96 dB of stop-band attenuation, the passband flat to 20 kHz, the stop
// band from the lower Nyquist frequency up (from 24 kHz for a 48 kHz
// device), and a delay of half its length, under a millisecond at 48 kHz.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

class LiveResampler {
 public:
  LiveResampler(double inputRate, double outputRate);

  using Source = std::function<void(std::int16_t* samples, std::size_t count)>;
  void SetSource(Source source) { source_ = std::move(source); }
  // Fills `out` with `count` samples, asking the source for exactly the
  // input they need and no more.
  void Pull(std::int16_t* out, std::size_t count);

  int Taps() const { return taps_; }
  // Input samples taken beyond the output position: the filter's look-ahead.
  int LookAhead() const { return taps_ / 2; }
  double DelayMs() const;

 private:
  static constexpr int Phases = 512;
  static constexpr int Lanes = 8;  // independent sums of the inner products
  double inputRate_;
  int taps_ = 0;
  int stride_ = 0;            // taps_ rounded up to whole lanes
  std::vector<float> table_;  // (Phases + 1) x stride_
  std::vector<float> input_;  // input_[0] is input sample start_
  std::vector<std::int16_t> chunk_;
  std::int64_t start_ = 0;
  std::int64_t position_ = 0;  // input sample of the next output, whole part
  double fraction_ = 0;        // and its fraction
  double step_;
  Source source_;
};

}  // namespace pc
