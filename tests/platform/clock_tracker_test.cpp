// The live sound's clock tracking, driven by made-up device requests: a
// device whose clock runs off the machine's, requests that come early or
// late, a stalled request, a jump in time, and the first second.
#include "platform/clock_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/timebase.h"

namespace {

constexpr double ChipRate = 3'579'545.0 / 72;
constexpr int DeviceRate = 48000;
constexpr int Frames = 512;  // a request: 10.7 ms
constexpr double ChipPerFrame = ChipRate / DeviceRate;
constexpr std::int64_t Latency = 870;  // chip samples, 17.5 ms
constexpr double StartSeconds = 0.25;  // machine time of the first request

double ChipSamplesToMs(double samples) { return samples * 1000.0 / ChipRate; }

// A device and the way its requests arrive.
struct Device {
  double clockRatio = 1;  // its clock against the machine's: 1.03 runs 3% fast
  double jitterMs = 0;    // each request up to this much early or late
  int stallAt = -1;       // this request
  double stallMs = 0;     // comes this much late
  int jumpAt = -1;        // from this request on
  double jumpMs = 0;      // every request comes this much later
  int changeAt = -1;      // from this request on
  double laterRatio = 1;  // its clock runs at this ratio
};

struct Tracked {
  std::vector<double> errorMs;  // per request: the tracked frame's distance from the device's clock
  std::uint64_t resyncs = 0;
  double worstTrackingErrorMs = 0;
  double clockRatio = 0;
};

// The machine time at which the device really plays frame `frame` (its
// clock, jumps included), and when its request for it arrives.
double TrueSeconds(const Device& d, int request) {
  double s = StartSeconds + static_cast<double>(request) * Frames / (DeviceRate * d.clockRatio);
  if (d.changeAt >= 0 && request > d.changeAt) {
    const int after = request - d.changeAt;
    s += static_cast<double>(after) * Frames * (1 / (DeviceRate * d.laterRatio) - 1 / (DeviceRate * d.clockRatio));
  }
  if (d.jumpAt >= 0 && request >= d.jumpAt) s += d.jumpMs / 1000;
  return s;
}

double Jitter(int request) {
  // A fixed sequence spread over -1..1.
  std::uint32_t x = static_cast<std::uint32_t>(request) * 2654435761u;
  x ^= x >> 15;
  return (x % 20001) / 10000.0 - 1.0;
}

Tracked Follow(const Device& d, int requests) {
  pc::ClockTracker tracker(ChipPerFrame, ChipRate);
  Tracked run;
  for (int k = 0; k < requests; ++k) {
    double arrives = TrueSeconds(d, k) + d.jitterMs * Jitter(k) / 1000;
    if (k == d.stallAt) arrives += d.stallMs / 1000;
    const std::uint64_t frame = static_cast<std::uint64_t>(k) * Frames;
    tracker.Request(pc::OplSampleAt(pc::FromSeconds(arrives)) - Latency, frame);
    const double truth = static_cast<double>(pc::OplSampleAt(pc::FromSeconds(TrueSeconds(d, k))) - Latency);
    run.errorMs.push_back(ChipSamplesToMs(tracker.SampleOfFrame(frame) - truth));
  }
  run.resyncs = tracker.Resyncs();
  run.worstTrackingErrorMs = ChipSamplesToMs(tracker.WorstTrackingError());
  run.clockRatio = tracker.DeviceClockRatio();
  return run;
}

double WorstFrom(const Tracked& run, std::size_t from) {
  double worst = 0;
  for (std::size_t k = from; k < run.errorMs.size(); ++k) worst = std::max(worst, std::abs(run.errorMs[k]));
  return worst;
}

double RmsFrom(const Tracked& run, std::size_t from) {
  double sum = 0;
  for (std::size_t k = from; k < run.errorMs.size(); ++k) sum += run.errorMs[k] * run.errorMs[k];
  return std::sqrt(sum / static_cast<double>(run.errorMs.size() - from));
}

TEST(ClockTracker, FollowsTheDeviceClockThroughDriftJitterStallsAndJumps) {
  struct Case {
    const char* what;
    Device device;
    // After the warm-up, the tracked frames' distance from the device's
    // clock: at every request, and as a root mean square.
    double settledWithinMs, rmsMs;
    double worstRequestMs;  // the tracker's own worst request error (within a quarter)
    std::uint64_t resyncs;
  };
  const Case cases[] = {
      // Whole chip samples (20 us) are the only error of a steady clock.
      {"the machine's own clock", {}, 0.02, 0.01, 0.01, 0},
      {"a device 3% fast", {1.03}, 0.02, 0.01, 0.01, 0},
      {"a device 3% slow", {0.97}, 0.02, 0.01, 0.01, 0},
      // A clock that changes (the disk driver's wanders): the new drift is
      // learnt, the step costs under 1.1 ms for a moment.
      {"1% fast, then 3% slow", {1.01, 0, -1, 0, -1, 0, 1000, 0.97}, 1.1, 0.1, 1.3, 0},
      // Requests up to 1 ms off (0.58 ms rms): the frames are tracked to
      // under half of that.
      {"3% fast with 1 ms of jitter", {1.03, 1.0}, 0.8, 0.28, 1.6, 0},
      {"3% slow with 1 ms of jitter", {0.97, 1.0}, 0.8, 0.28, 1.6, 0},
      // A request 6 ms late counts as 2 ms at most.
      {"a request stalled 6 ms", {1.0, 0, 500, 6.0}, 0.55, 0.05, 6.0, 0},
      {"3% fast, stalled 6 ms, with jitter", {1.03, 0.5, 500, 6.0}, 0.55, 0.15, 6.0, 0},
      // Past 100 ms the mapping starts afresh, once, keeping the drift.
      {"a jump of 150 ms", {1.0, 0, -1, 0, 500, 150.0}, 0.02, 0.01, 0.01, 1},
      {"3% fast, a jump back of 300 ms", {1.03, 0.5, -1, 0, 500, -300.0}, 0.55, 0.15, 0.8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tracked run = Follow(c.device, 2000);  // 21 s
    EXPECT_LE(WorstFrom(run, pc::ClockTracker::WarmUpRequests), c.settledWithinMs);
    EXPECT_LE(RmsFrom(run, pc::ClockTracker::WarmUpRequests), c.rmsMs);
    EXPECT_NEAR(run.worstTrackingErrorMs, c.worstRequestMs, std::max(0.01, c.worstRequestMs / 4));
    EXPECT_EQ(run.resyncs, c.resyncs);
    EXPECT_NEAR(run.clockRatio, c.device.changeAt >= 0 ? c.device.laterRatio : c.device.clockRatio, 0.0005);
  }
}

// The first requests: the drift of a device 3% off is learnt within the
// warm-up, by which time its frames are tracked to a fraction of a
// millisecond; with the steady gains alone it would take seconds. Requests
// that come exactly on the device's clock lie on a straight line, which the
// warm-up's fit follows from the second request on, to whole chip samples;
// the steady gains alone would be up to 0.4 ms off for the first 16.
TEST(ClockTracker, LearnsTheDriftWithinTheWarmUp) {
  for (double ratio : {1.03, 0.97}) {
    SCOPED_TRACE(ratio);
    const Tracked run = Follow({ratio, 0.5}, 200);
    EXPECT_LE(std::abs(run.errorMs[16]), 0.5);
    EXPECT_LE(WorstFrom(run, 32), 0.4);
    const Tracked exact = Follow({ratio}, 200);
    EXPECT_LE(WorstFrom(exact, 1), 0.02);
  }
}

}  // namespace
