#include "platform/virtual/opl2_chip.h"

#include <algorithm>

namespace opl2 {

void Opl2Chip::RenderTo(std::int64_t sample) {
  while (rendered_ < sample) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(sample - rendered_, static_cast<std::int64_t>(buffer_.size())));
    chip_.Generate(buffer_.data(), n);
    if (chipSink_) chipSink_->ChipSamples(buffer_.data(), n);
    output_.Process(buffer_.data(), n);
    rendered_ += static_cast<std::int64_t>(n);
    if (sink_) sink_->ChipSamples(buffer_.data(), n);
  }
}

void Opl2Chip::WriteIndex(pc::Time t, std::uint8_t index) {
  RenderUntil(t);
  index_ = index;
  chip_.WriteIndex(index);
}

void Opl2Chip::WriteData(pc::Time t, std::uint8_t value) {
  RenderUntil(t);
  chip_.WriteData(value);
  if (listener_) listener_->RegisterWritten(t, index_, value);
}

std::uint8_t Opl2Chip::ReadStatus(pc::Time t) {
  RenderUntil(t);
  return chip_.ReadStatus();
}

}  // namespace opl2
