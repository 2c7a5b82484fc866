#include "platform/opl2/timers.h"

namespace opl2 {

bool Opl2Timers::Write(std::uint8_t reg, std::uint8_t value) {
  switch (reg) {
    case 0x02: preset1_ = value; return true;
    case 0x03: preset2_ = value; return true;
    case 0x04:
      if (value & 0x80) {
        flags_ = 0;
        return true;
      }
      masked1_ = (value & 0x40) != 0;
      masked2_ = (value & 0x20) != 0;
      if ((value & 0x01) && !running1_) count1_ = preset1_;
      if ((value & 0x02) && !running2_) count2_ = preset2_;
      running1_ = (value & 0x01) != 0;
      running2_ = (value & 0x02) != 0;
      return true;
    default: return false;
  }
}

void Opl2Timers::Advance(std::uint64_t from, std::uint64_t to) {
  if (!running1_ && !running2_) return;
  // Only every fourth sample can change anything.
  for (std::uint64_t s = from | 3; s < to; s += 4) {
    if (s < from) continue;
    Tick(s);
  }
}

}  // namespace opl2
