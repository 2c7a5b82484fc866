/*
 * Keeps the chip in step with the bus: each access first renders up to its own time, then reaches
 * the chip.
 */
#include "platform/virtual/virtual_card.h"

#include <algorithm>

namespace pc {

void VirtualCard::RenderTo(std::int64_t sample) {
  while (rendered_ < sample) {
    // At most one buffer at a time: 10,000 samples go as 4096, 4096 and 1808.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(sample - rendered_, static_cast<std::int64_t>(buffer_.size())));
    chip_.Generate(buffer_.data(), n);
    // Has to precede Process, which works on the same buffer.
    if (chipSink_) chipSink_->ChipSamples(buffer_.data(), n);
    output_.Process(buffer_.data(), n);
    rendered_ += static_cast<std::int64_t>(n);
    if (sink_) sink_->ChipSamples(buffer_.data(), n);
  }
}

void VirtualCard::WriteIndex(Time t, std::uint8_t index) {
  RenderUntil(t);
  index_ = index;
  chip_.WriteIndex(index);
}

void VirtualCard::WriteData(Time t, std::uint8_t value) {
  RenderUntil(t);
  chip_.WriteData(value);
  if (listener_) listener_->RegisterWritten(t, index_, value);
}

std::uint8_t VirtualCard::ReadStatus(Time t) {
  RenderUntil(t);
  return chip_.ReadStatus();
}

}  // namespace pc
