// The Windows machine's sound card (platform/live_sound_card.h) playing
// through waveOut, which every Windows has: 48 kHz, 16-bit mono, four
// buffers of 256 frames (5.3 ms each) going round. A buffer is filled
// again as soon as the device gives it back, with three still queued
// ahead of it: 16 ms of sound, which lets the filling thread be held up
// by 10 ms and still come in time. The card's latency is then 12.1 ms of
// scheduling (one buffer, the resampler's look-ahead, the timer margin)
// and the 16 ms queued, 28.1 ms in all.
#pragma once

#include <memory>
#include <string>

#include "platform/live_sound_card.h"

namespace pc {
class Machine;
}

namespace pc::win {

class Audio {
 public:
  virtual ~Audio() = default;
  // The card behind ports 388h and 389h.
  virtual Opl2Port& Chip() = 0;
  virtual LiveAudioStats Stats() const = 0;

  // Opens the device. Without one the card still answers the program,
  // and the show runs silent with its normal timing; error then says why
  // (empty when muted).
  static std::unique_ptr<Audio> Open(Machine& machine, const LiveAudioSettings& settings, std::string& error);
};

}  // namespace pc::win
