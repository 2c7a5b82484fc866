// The sound card of a machine whose time is exact (the virtual machine):
// the YM3812 behind ports 388h/389h and the card's output stage. Every
// access carries its bus time; the chip is run up to the sample of that
// time before the access takes effect, so a register write changes the
// sound from exactly the sample at which the program made it, and a status
// read sees the timers as they are then. The samples go through the output
// stage (platform/output_stage.h) to the sink.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/opl2/ym3812.h"
#include "platform/opl2_port.h"
#include "platform/output_stage.h"

namespace pc {

// Receives the card's samples in order, as they are produced.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void ChipSamples(const std::int16_t* samples, std::size_t count) = 0;
};

// Is told of every register write (index and value) with its time.
class RegisterListener {
 public:
  virtual ~RegisterListener() = default;
  virtual void RegisterWritten(Time t, std::uint8_t reg, std::uint8_t value) = 0;
};

class VirtualCard final : public Opl2Port {
 public:
  // All optional; none is owned.
  void SetSink(SampleSink* sink) { sink_ = sink; }
  // The chip's own samples, as its converter gives them, before the
  // card's output stage: for measuring the synthesiser on its own.
  void SetChipSink(SampleSink* sink) { chipSink_ = sink; }
  void SetListener(RegisterListener* listener) { listener_ = listener; }

  void WriteIndex(Time t, std::uint8_t index) override;
  void WriteData(Time t, std::uint8_t value) override;
  std::uint8_t ReadStatus(Time t) override;

  // Produces every sample before `sample` not produced yet. Samples are
  // never produced twice; a time in the past changes nothing.
  void RenderTo(std::int64_t sample);
  // Produces the sound up to time t: the samples before OplSampleAt(t).
  void RenderUntil(Time t) { RenderTo(OplSampleAt(t)); }
  std::int64_t SamplesRendered() const { return rendered_; }

  opl2::Ym3812& Chip() { return chip_; }
  const OutputStage& Output() const { return output_; }

 private:
  opl2::Ym3812 chip_;
  OutputStage output_{opl2::ExactSampleRate};
  std::uint8_t index_ = 0;
  std::int64_t rendered_ = 0;
  SampleSink* sink_ = nullptr;
  SampleSink* chipSink_ = nullptr;
  RegisterListener* listener_ = nullptr;
  std::vector<std::int16_t> buffer_ = std::vector<std::int16_t>(4096);
};

}  // namespace pc
