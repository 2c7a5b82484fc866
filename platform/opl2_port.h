// What sits behind the OPL2's two ports, 388h and 389h.
//
// Every access carries its time on the bus: the machine time at which the
// program made it, moved on by the accesses to the card just before it,
// each of which takes an I/O cycle (IoCycle, about 1 us). So a register
// write, with its status reads, takes about 30 us, and a synthesiser sees
// the writes of one timer tick spread over a few milliseconds, as the chip
// on the PC did, and applies each at its exact sample. Accesses come from
// one flow at a time (the main flow before the music starts and after it
// stops, the timer interrupt in between), in non-decreasing time order.
#pragma once

#include <cstdint>

#include "platform/timebase.h"

namespace pc {

class Opl2Port {
 public:
  virtual ~Opl2Port() = default;

  // A write to port 388h: selects the register that the next data write goes to.
  virtual void WriteIndex(Time t, std::uint8_t index) = 0;
  // A write to port 389h: the value for the selected register.
  virtual void WriteData(Time t, std::uint8_t value) = 0;
  // A read of port 388h: the status register.
  virtual std::uint8_t ReadStatus(Time t) = 0;
};

// A card that answers the presence test (status 00h) and makes no sound.
class SilentOpl2 final : public Opl2Port {
 public:
  void WriteIndex(Time, std::uint8_t) override {}
  void WriteData(Time, std::uint8_t) override {}
  std::uint8_t ReadStatus(Time) override { return 0x00; }
};

}  // namespace pc
