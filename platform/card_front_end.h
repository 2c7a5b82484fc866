// The program's side of a sound card whose chip is rendered apart from the
// program's accesses (on the audio device's thread, or later by the page):
// the index latch, and the chip's timers run against the bus time, so that
// a status read answers at once and a write is handed on with the chip
// sample it belongs to. The card queues what WriteData gives back and
// applies it when its rendering reaches that sample (timed_writes.h).
#pragma once

#include <cstdint>

#include "platform/opl2/timers.h"
#include "platform/timebase.h"

namespace pc {

// A register write as the rendering side takes it.
struct CardWrite {
  std::int64_t sample;  // the chip sample of its bus time
  std::uint8_t reg, value;
};

class CardFrontEnd {
 public:
  // Port 388h: the register the next data write goes to.
  void WriteIndex(std::uint8_t index) { index_ = index; }
  // Port 389h at bus time t: the timers see the write at once.
  CardWrite WriteData(Time t, std::uint8_t value) {
    const std::int64_t sample = OplSampleAt(t);
    AdvanceTimers(sample);
    timers_.Write(index_, value);
    return CardWrite{sample, index_, value};
  }
  // Port 388h read at bus time t: the status register as the timers are then.
  std::uint8_t ReadStatus(Time t) {
    AdvanceTimers(OplSampleAt(t));
    return timers_.Status();
  }

 private:
  void AdvanceTimers(std::int64_t sample) {
    if (sample <= timersAt_) return;
    timers_.Advance(static_cast<std::uint64_t>(timersAt_), static_cast<std::uint64_t>(sample));
    timersAt_ = sample;
  }

  std::uint8_t index_ = 0;
  opl2::Opl2Timers timers_;
  std::int64_t timersAt_ = 0;
};

}  // namespace pc
