// The live machine's sound card: the OPL2 behind ports 388h/389h and the
// audio device it plays through.
//
// How the card plays: platform/device_card.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_card.h"
#include "platform/opl2_port.h"

namespace pc {

class Machine;

class LiveCard {
 public:
  virtual ~LiveCard() = default;
  // The card behind ports 388h and 389h.
  virtual Opl2Port& Chip() = 0;
  // The figures so far.
  virtual LiveCardStats Stats() const = 0;

  // Opens the audio device. Without one the card still answers the
  // program, and the show runs silent with its normal timing.
  static std::unique_ptr<LiveCard> Open(Machine& machine, const LiveCardSettings& settings = {});
  // Why the last Open found no device ("" when it did, or was muted).
  static std::string LastOpenError();
  // The figures of the last device closed in this process.
  static LiveCardStats LastClosedStats();
  // Devices opened from now on keep a trace of up to `capacity` requests
  // and as many writes (0: no trace, the default); the trace of the last
  // one closed.
  static void KeepTraces(std::size_t capacity);
  static LiveCardTrace LastClosedTrace();
};

}  // namespace pc
