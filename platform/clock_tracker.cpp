#include "platform/clock_tracker.h"

#include <algorithm>
#include <cmath>

namespace pc {

void ClockTracker::Request(std::int64_t target, std::uint64_t framesPlayed) {
  const double played = static_cast<double>(framesPlayed) * chipPerFrame_;
  const double observed = static_cast<double>(target) - played;
  ++requests_;
  if (requests_ == 1) {
    mapping_ = observed;
  } else {
    const double frames = static_cast<double>(framesPlayed - mappingFrames_);
    const double predicted = mapping_ + drift_ * frames;
    const double error = observed - predicted;
    if (std::abs(ChipSamplesToMs(error)) > ResyncLimitMs) {
      mapping_ = observed;
      ++resyncs_;
    } else {
      if (requests_ > WarmUpRequests) worstTrackingError_ = std::max(worstTrackingError_, std::abs(error));
      const double m = static_cast<double>(std::min(requests_ - 1, WarmUpRequests));
      const double phaseGain = std::max(PhaseGain, 2 * (2 * m - 1) / (m * (m + 1)));
      const double driftGain = std::max(DriftGain, 6 / (m * (m + 1)));
      const double clip = MsToChipSamples(ErrorClipMs);
      const double e = std::clamp(error, -clip, clip);
      drift_ += driftGain * e / std::max(frames, 1.0);
      mapping_ = predicted + phaseGain * e;
    }
  }
  mappingFrames_ = framesPlayed;
  base_ = std::llround(mapping_);
}

double ClockTracker::SampleOfFrame(std::uint64_t frame) const {
  const double frames = static_cast<double>(frame) - static_cast<double>(mappingFrames_);
  return static_cast<double>(frame) * chipPerFrame_ + mapping_ + drift_ * frames;
}

}  // namespace pc
