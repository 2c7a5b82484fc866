// A picture of a sound: time runs left to right, frequency bottom to top
// on a logarithmic scale from 30 Hz to the Nyquist frequency, level as
// colour from black (-110 dB or less) through blue, red and yellow to
// white (0 dB, a full-scale sine).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/png.h"

namespace oplrender {

inline constexpr int SpectrogramHeight = 512;
inline constexpr int SpectrogramMaxWidth = 2400;

// The picture of a whole sound at once.
formats::RgbImage Spectrogram(const std::vector<std::int16_t>& samples, int sampleRate);

// The same picture drawn as the sound goes by, in memory that does not
// grow with its length: the length must be known at the start.
class SpectrogramBuilder {
 public:
  SpectrogramBuilder(std::uint64_t totalSamples, int sampleRate);
  void Add(const std::int16_t* samples, std::size_t count);
  // The picture; samples still missing are taken as silence.
  formats::RgbImage Finish();

 private:
  std::uint64_t Start(int column) const;
  void Draw(int column);
  void DrawReady(bool all);

  std::uint64_t total_, hop_;
  int rate_, next_ = 0;
  formats::RgbImage image_;
  std::vector<std::int16_t> buffer_;  // samples from bufferStart_ on
  std::uint64_t bufferStart_ = 0, received_ = 0;
};

// The level of each frequency row of one column, in dB against a
// full-scale sine; exposed for the tests.
std::vector<double> SpectrumColumn(const std::vector<std::int16_t>& samples, std::size_t start, int sampleRate);

}  // namespace oplrender
