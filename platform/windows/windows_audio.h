// The Windows machine's sound card (platform/device_card.h) playing
// through WASAPI in shared mode, event-driven, in the device's own format
// (its rate and channels, 32-bit float or 16-bit samples). The device's
// buffer is kept two of its periods full (10 ms each on most devices):
// each time the device has taken a period, the sound's thread fills the
// next, which is heard after the one still queued and the audio engine's
// own latency. The card's latency is then 16.8 ms of scheduling (one
// period, the resampler's look-ahead, the timer margin), the period queued
// and the engine's latency.
//
// waveOut, which is older and simpler, was measured too: under Wine its
// buffers came back at 0.89 of the real rate, so that the device ran dry
// again and again; WASAPI's requests follow the device's clock.
#pragma once

#include <memory>
#include <string>

#include "platform/device_card.h"

namespace pc {
class Machine;
}

namespace pc::win {

class Audio {
 public:
  virtual ~Audio() = default;
  // The card behind ports 388h and 389h.
  virtual Opl2Port& Chip() = 0;
  virtual LiveCardStats Stats() const = 0;

  // Opens the device. Without one the card still answers the program,
  // and the show runs silent with its normal timing; error then says why
  // (empty when muted).
  static std::unique_ptr<Audio> Open(Machine& machine, const LiveCardSettings& settings, std::string& error);
};

}  // namespace pc::win
