// The sound card's output stage, between the chip's digital-to-analogue
// converter and the line output: the coupling capacitor, a first-order
// high-pass at a few hertz that keeps the chip's constant offsets (a
// half-sine or an absolute-sine waveform, an operator left at a level)
// out of the output, and the amplifier, one fixed gain that brings the
// show to a normal listening level. The live sound, the capture's WAV
// file and oplrender all pass through it, so they sound alike.
//
// It runs at the chip's sample rate, on its 16-bit samples, in place; a
// sample the gain would take past 16 bits is clipped, and counted.
// Deterministic: the same samples in give the same samples out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The coupling capacitor's corner frequency.
inline constexpr double OutputHighPassHz = 3.0;
// The amplifier's gain: the show's music at about -16 LUFS with its true
// peak below -1 dBFS.
inline constexpr double OutputGainDb = 10.5;

class OutputStage {
 public:
  // At `sampleRate` (the chip's samples a second), with the card's gain,
  // or with another one (oplrender's --gain for louder streams).
  explicit OutputStage(double sampleRate, double gainDb = OutputGainDb);

  void Process(std::int16_t* samples, std::size_t count);

  double GainDb() const { return gainDb_; }
  // Samples clipped at 16 bits so far.
  std::uint64_t Clipped() const { return clipped_; }

 private:
  double gainDb_;
  double gain_;
  double pole_;  // the high-pass's feedback coefficient, just under 1
  double previousIn_ = 0, previousOut_ = 0;
  std::uint64_t clipped_ = 0;
};

}  // namespace pc
