#include "tools/oplrender/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace oplrender {

namespace {

constexpr std::size_t FftSize = 4096;
constexpr double LowestFrequency = 30.0;
constexpr double FloorDb = -110.0;

void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> w(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk(1.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

// Black, blue, magenta, red, yellow, white.
std::array<std::uint8_t, 3> Colour(double level) {
  static constexpr double stops[6][3] = {{0, 0, 0},    {0, 0, 160},   {170, 0, 170},
                                         {230, 40, 0}, {255, 220, 0}, {255, 255, 255}};
  const double x = std::clamp(level, 0.0, 1.0) * 5.0;
  const int i = std::min(4, static_cast<int>(x));
  const double f = x - i;
  std::array<std::uint8_t, 3> rgb{};
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<std::uint8_t>(std::lround(stops[i][c] + (stops[i + 1][c] - stops[i][c]) * f));
  return rgb;
}

// The column of the FftSize samples from p, of which `available` exist
// (the rest silence).
std::vector<double> Column(const std::int16_t* p, std::size_t available, int sampleRate) {
  std::vector<std::complex<double>> buffer(FftSize);
  double windowSum = 0;
  for (std::size_t i = 0; i < FftSize; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / FftSize);
    windowSum += w;
    buffer[i] = i < available ? w * p[i] : 0.0;
  }
  Fft(buffer);
  // A full-scale sine peaks at 32767 * windowSum / 2 in its bin.
  const double reference = 32767.0 * windowSum / 2.0;
  const double nyquist = sampleRate / 2.0;
  const double binHz = static_cast<double>(sampleRate) / FftSize;
  std::vector<double> rows(SpectrogramHeight);
  for (int r = 0; r < SpectrogramHeight; ++r) {
    // Row r spans a slice of the logarithmic axis; its level is the
    // strongest bin in it (or the nearest bin where the slice is narrower).
    const double f0 = LowestFrequency * std::pow(nyquist / LowestFrequency, static_cast<double>(r) / SpectrogramHeight);
    const double f1 =
        LowestFrequency * std::pow(nyquist / LowestFrequency, static_cast<double>(r + 1) / SpectrogramHeight);
    std::size_t b0 = static_cast<std::size_t>(std::lround(f0 / binHz));
    std::size_t b1 = std::max(b0, static_cast<std::size_t>(std::lround(f1 / binHz)));
    b1 = std::min(b1, FftSize / 2);
    double peak = 0;
    for (std::size_t b = b0; b <= b1; ++b) peak = std::max(peak, std::abs(buffer[b]));
    rows[r] = peak > 0 ? 20.0 * std::log10(peak / reference) : FloorDb;
  }
  return rows;
}

}  // namespace

std::vector<double> SpectrumColumn(const std::vector<std::int16_t>& samples, std::size_t start, int sampleRate) {
  const std::size_t available = start < samples.size() ? std::min(FftSize, samples.size() - start) : 0;
  return Column(available > 0 ? samples.data() + start : nullptr, available, sampleRate);
}

formats::RgbImage Spectrogram(const std::vector<std::int16_t>& samples, int sampleRate) {
  SpectrogramBuilder builder(samples.size(), sampleRate);
  builder.Add(samples.data(), samples.size());
  return builder.Finish();
}

SpectrogramBuilder::SpectrogramBuilder(std::uint64_t totalSamples, int sampleRate)
    : total_(totalSamples),
      hop_(std::max<std::uint64_t>(FftSize / 8, (totalSamples + SpectrogramMaxWidth - 1) / SpectrogramMaxWidth)),
      rate_(sampleRate) {
  const int width = std::max(1, static_cast<int>((total_ + hop_ - 1) / hop_));
  image_ = formats::RgbImage{width, SpectrogramHeight,
                             std::vector<std::uint8_t>(static_cast<std::size_t>(width) * SpectrogramHeight * 3)};
}

std::uint64_t SpectrogramBuilder::Start(int column) const {
  const std::uint64_t centre = static_cast<std::uint64_t>(column) * hop_;
  return centre >= FftSize / 2 ? centre - FftSize / 2 : 0;
}

void SpectrogramBuilder::Draw(int x) {
  const std::uint64_t start = Start(x);
  const std::uint64_t end = std::min(start + FftSize, received_);
  const std::size_t available = end > start ? static_cast<std::size_t>(end - start) : 0;
  const std::vector<double> rows =
      Column(available > 0 ? buffer_.data() + (start - bufferStart_) : nullptr, available, rate_);
  for (int r = 0; r < SpectrogramHeight; ++r) {
    const auto rgb = Colour((rows[r] - FloorDb) / -FloorDb);
    const std::size_t at = (static_cast<std::size_t>(SpectrogramHeight - 1 - r) * image_.width + x) * 3;
    std::copy(rgb.begin(), rgb.end(), image_.rgb.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

void SpectrogramBuilder::DrawReady(bool all) {
  while (next_ < image_.width) {
    const std::uint64_t start = Start(next_);
    if (!all && received_ < std::min(start + FftSize, total_)) break;
    Draw(next_++);
  }
  // Only what the next column needs is kept.
  const std::uint64_t keepFrom = next_ < image_.width ? std::min(Start(next_), received_) : received_;
  if (keepFrom > bufferStart_) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keepFrom - bufferStart_));
    bufferStart_ = keepFrom;
  }
}

void SpectrogramBuilder::Add(const std::int16_t* samples, std::size_t count) {
  std::size_t from = 0;
  if (buffer_.empty()) {
    // Samples before the next column's window are never looked at.
    const std::uint64_t wanted = next_ < image_.width ? Start(next_) : UINT64_MAX;
    if (wanted > received_) from = static_cast<std::size_t>(std::min<std::uint64_t>(wanted - received_, count));
    received_ += from;
    bufferStart_ = received_;
  }
  buffer_.insert(buffer_.end(), samples + from, samples + count);
  received_ += count - from;
  DrawReady(false);
}

formats::RgbImage SpectrogramBuilder::Finish() {
  DrawReady(true);
  return std::move(image_);
}

}  // namespace oplrender
