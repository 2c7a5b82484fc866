// Following an audio device's clock from its requests.
//
// A device asks for its frames at its own rate, which drifts against the
// machine's clock (slowly for a sound card, by several percent for SDL's
// disk driver), and each request comes a little early or late. The sound
// of a register write must reach the device a fixed latency after the
// write, so the live sound needs the mapping from device frames to the
// machine's chip samples: frame F is machine chip sample
// F x chipPerFrame + mapping.
//
// The tracker learns that mapping with a second-order loop: each
// request's error moves the mapping by a quarter and the learnt drift by a
// 64th (a loop that settles in about 8 requests, 85 ms at 512 frames,
// without overshoot: fast enough to follow the disk driver, whose clock
// wanders by a few percent within a second). Over the first WarmUpRequests
// it takes the larger gains of a straight line fitted through every
// request so far, so that the drift of a device is learnt within a few
// hundred milliseconds. One request counts for at most ErrorClipMs: a
// request that came late says little about the device's clock. An error
// beyond ResyncLimitMs (the device or the process was stopped) starts the
// mapping afresh.
//
// Pure arithmetic, no device: the tests drive it with made-up requests.
#pragma once

#include <cstdint>

namespace pc {

class ClockTracker {
 public:
  static constexpr double PhaseGain = 1.0 / 4;
  static constexpr double DriftGain = 1.0 / 64;
  static constexpr std::uint64_t WarmUpRequests = 64;
  static constexpr double ErrorClipMs = 2.0;
  static constexpr double ResyncLimitMs = 100.0;

  // chipPerFrame: chip samples per device frame at the nominal rates;
  // chipRate: chip samples a second (for the limits in milliseconds).
  ClockTracker(double chipPerFrame, double chipRate) : chipPerFrame_(chipPerFrame), chipRate_(chipRate) {}

  // A request for the frames from framesPlayed on, which asks for frame
  // framesPlayed to be machine chip sample `target` (the request's time
  // less the latency). Moves the mapping towards it.
  void Request(std::int64_t target, std::uint64_t framesPlayed);

  // Machine chip sample = rendered chip sample + Base(), rendered chip
  // sample F x chipPerFrame being frame F; whole samples, so the sound is
  // never cut or stretched.
  std::int64_t Base() const { return base_; }
  // The tracked machine chip sample of frame `frame`, before rounding.
  double SampleOfFrame(std::uint64_t frame) const;

  std::uint64_t Requests() const { return requests_; }
  // The device's clock against the machine's, as tracked.
  double DeviceClockRatio() const { return chipPerFrame_ / (chipPerFrame_ + drift_); }
  // The largest single request's distance from the mapping it predicted,
  // after the warm-up, in chip samples.
  double WorstTrackingError() const { return worstTrackingError_; }
  // Times the mapping started afresh, in all and since the last call.
  std::uint64_t Resyncs() const { return resyncs_; }
  std::uint64_t TakeNewResyncs() {
    const std::uint64_t n = resyncs_ - resyncsTaken_;
    resyncsTaken_ = resyncs_;
    return n;
  }

 private:
  double ChipSamplesToMs(double samples) const { return samples * 1000.0 / chipRate_; }
  double MsToChipSamples(double ms) const { return ms * chipRate_ / 1000.0; }

  double chipPerFrame_, chipRate_;
  // The machine chip sample of the frame mappingFrames_ is mapping_ +
  // mappingFrames_ x chipPerFrame_; drift_ chip samples a frame more for
  // every frame after it.
  std::uint64_t requests_ = 0;
  double mapping_ = 0, drift_ = 0;
  std::uint64_t mappingFrames_ = 0;
  std::int64_t base_ = 0;
  double worstTrackingError_ = 0;
  std::uint64_t resyncs_ = 0, resyncsTaken_ = 0;
};

}  // namespace pc
