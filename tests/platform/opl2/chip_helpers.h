// Small tools for listening to the chip in tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/opl2/ym3812.h"

namespace opl2test {

using opl2::Ym3812;

inline constexpr double Fs = opl2::ExactSampleRate;

inline std::vector<std::int16_t> Render(Ym3812& chip, std::size_t n) {
  std::vector<std::int16_t> out(n);
  chip.Generate(out.data(), n);
  return out;
}

// Operator registers 20h, 40h, 60h, 80h, E0h of operator `op`.
inline void SetOperator(Ym3812& chip, int op, std::uint8_t r20, std::uint8_t r40, std::uint8_t r60, std::uint8_t r80,
                        std::uint8_t rE0 = 0) {
  const int offset = opl2::OffsetOfOperator(op);
  chip.Write(static_cast<std::uint8_t>(0x20 + offset), r20);
  chip.Write(static_cast<std::uint8_t>(0x40 + offset), r40);
  chip.Write(static_cast<std::uint8_t>(0x60 + offset), r60);
  chip.Write(static_cast<std::uint8_t>(0x80 + offset), r80);
  chip.Write(static_cast<std::uint8_t>(0xE0 + offset), rE0);
}

// A channel whose carrier alone is heard: additive connection, and a
// modulator whose attack rate 0 keeps it silent.
inline void CarrierOnly(Ym3812& chip, int channel, std::uint8_t r20, std::uint8_t r40, std::uint8_t r60,
                        std::uint8_t r80, std::uint8_t rE0 = 0) {
  SetOperator(chip, opl2::ModulatorOf(channel), 0x00, 0x3F, 0x00, 0x0F);
  SetOperator(chip, opl2::CarrierOf(channel), r20, r40, r60, r80, rE0);
  chip.Write(static_cast<std::uint8_t>(0xC0 + channel), 0x01);
}

inline void KeyOn(Ym3812& chip, int channel, int fnum, int block) {
  chip.Write(static_cast<std::uint8_t>(0xA0 + channel), static_cast<std::uint8_t>(fnum & 0xFF));
  chip.Write(static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
}

inline void KeyOff(Ym3812& chip, int channel, int fnum, int block) {
  chip.Write(static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>((block << 2) | (fnum >> 8)));
}

// The frequency the chip's documentation gives: F-number x 2^block x
// multiple x sample rate / 2^20.
inline double NominalFrequency(int fnum, int block, double multiple) {
  return fnum * std::ldexp(1.0, block) * multiple * Fs / 1048576.0;
}

inline double Rms(const std::vector<std::int16_t>& s, std::size_t from = 0, std::size_t to = ~std::size_t{0}) {
  to = std::min(to, s.size());
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Frequency from the upward zero crossings, each placed by linear
// interpolation between the two samples around it.
inline double MeasuredFrequency(const std::vector<std::int16_t>& s, std::size_t from = 0) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from + 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * Fs / (last - first);
}

// Amplitude of the component at `hz` (a single-bin DFT over a Hann window).
inline double ToneAmplitude(const std::vector<std::int16_t>& s, double hz, double rate = Fs, std::size_t from = 0,
                            std::size_t to = ~std::size_t{0}) {
  to = std::min(to, s.size());
  const std::size_t n = to - from;
  double re = 0, im = 0, wsum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double ph = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += w * s[from + i] * std::cos(ph);
    im -= w * s[from + i] * std::sin(ph);
    wsum += w;
  }
  return 2 * std::hypot(re, im) / wsum;
}

}  // namespace opl2test
