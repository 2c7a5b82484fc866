#include "platform/device_card.h"

#include <algorithm>
#include <cmath>

#include "platform/machine.h"
#include "platform/timed_writes.h"

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;

// How late the timer thread may run a tick, or a device's request come
// early, covered by the latency.
constexpr double TimerMarginMs = 6.0;

double ChipSamplesToMs(double samples) { return samples * 1000.0 / opl2::ExactSampleRate; }
double MsToChipSamples(double ms) { return ms * opl2::ExactSampleRate / 1000.0; }

}  // namespace

DeviceCard::DeviceCard(Machine& machine, int volume, std::size_t traceCapacity)
    : machine_(machine), volume_(std::clamp(volume, 0, 100)) {
  queue_.reserve(1 << 14);
  pending_.reserve(1 << 14);
  trace_.requests.reserve(traceCapacity);
  trace_.writes.reserve(traceCapacity);
}

void DeviceCard::DeviceOpened(int rate, int channels, int requestFrames, int queuedFrames) {
  rate_ = rate;
  channels_ = channels;
  resampler_ = std::make_unique<pc::LiveResampler>(opl2::ExactSampleRate, rate);
  resampler_->SetSource([this](std::int16_t* out, std::size_t count) { RenderChip(out, count); });
  chipPerFrame_ = opl2::ExactSampleRate / rate;
  tracker_ = ClockTracker(chipPerFrame_, opl2::ExactSampleRate);
  const double requestMs = 1000.0 * requestFrames / rate;
  const double bufferMs = 1000.0 * queuedFrames / rate;
  // A request renders its frames' worth of chip samples plus the filter's
  // look-ahead; a write must be queued before that.
  const double latencyMs = requestMs + ChipSamplesToMs(resampler_->LookAhead() + 1) + TimerMarginMs;
  latencySamples_ = std::llround(MsToChipSamples(latencyMs));
  mono_.resize(static_cast<std::size_t>(requestFrames));
  {
    std::lock_guard lock(statsMutex_);
    stats_.deviceOpen = true;
    stats_.deviceRate = rate;
    stats_.deviceChannels = channels;
    stats_.deviceBufferFrames = requestFrames;
    stats_.schedulingLatencyMs = ChipSamplesToMs(static_cast<double>(latencySamples_));
    stats_.bufferLatencyMs = bufferMs;
  }
  std::lock_guard lock(queueMutex_);
  deviceOpen_ = true;
}

LiveCardStats DeviceCard::Stats() const {
  std::lock_guard lock(statsMutex_);
  return stats_;
}

// --- The program's side -----------------------------------------------------

void DeviceCard::WriteIndex(Time, std::uint8_t index) {
  std::lock_guard lock(programMutex_);
  front_.WriteIndex(index);
}

void DeviceCard::WriteData(Time t, std::uint8_t value) {
  std::lock_guard lock(programMutex_);
  const CardWrite w = front_.WriteData(t, value);
  std::lock_guard queueLock(queueMutex_);
  if (deviceOpen_) queue_.push_back(QueuedWrite{t, machine_.Now(), w.sample, w.reg, w.value});
}

std::uint8_t DeviceCard::ReadStatus(Time t) {
  std::lock_guard lock(programMutex_);
  return front_.ReadStatus(t);
}

// --- The device's side ------------------------------------------------------

// Moves the mapping from machine time to the rendered sound towards
// where this request asks it to be: its first frame `latency` behind now.
void DeviceCard::Track(Time nowTime) {
  tracker_.Request(OplSampleAt(nowTime) - latencySamples_, framesPlayed_);
  base_ = tracker_.Base();
}

void DeviceCard::Fill(std::int16_t* out, int frames) {
  const Clock::time_point wall = Clock::now();
  const Time nowTime = machine_.Now();
  std::size_t queuedNow = 0;
  {
    std::lock_guard lock(queueMutex_);
    if (pendingRead_ == pending_.size()) {
      pending_.clear();
      pendingRead_ = 0;
    }
    pending_.insert(pending_.end(), queue_.begin(), queue_.end());
    queuedNow = queue_.size();
    queue_.clear();
  }

  const bool first = tracker_.Requests() == 0;
  Track(nowTime);
  // Writes due before this point were heard already, or were made before
  // the device started (the voices' set-up): neither is late when it is
  // applied now.
  dueFrom_ = first ? base_ + rendered_ : renderedUpTo_;
  double gapMs = 0;
  if (!first) gapMs = std::chrono::duration<double, std::milli>(wall - lastCallback_).count();
  lastCallback_ = wall;
  if (trace_.requests.size() < trace_.requests.capacity()) {
    trace_.requests.push_back(LiveCardTrace::Request{nowTime, framesPlayed_, static_cast<std::uint32_t>(frames)});
  }

  if (mono_.size() < static_cast<std::size_t>(frames)) mono_.resize(static_cast<std::size_t>(frames));
  resampler_->Pull(mono_.data(), static_cast<std::size_t>(frames));
  if (volume_ < 100) {
    for (int i = 0; i < frames; ++i) mono_[i] = static_cast<std::int16_t>(mono_[i] * volume_ / 100);
  }
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = mono_[i];
  }
  framesPlayed_ += static_cast<std::uint64_t>(frames);
  renderedUpTo_ = rendered_ + base_;

  std::lock_guard lock(statsMutex_);
  if (first) stats_.firstCallbackAt = nowTime;
  ++stats_.callbacks;
  stats_.writesQueued += queuedNow;
  stats_.framesPlayed = framesPlayed_;
  stats_.lastCallbackAt = nowTime;
  stats_.lastCallbackFrames = static_cast<std::uint64_t>(frames);
  stats_.writesLate = late_;
  stats_.worstLatenessMs = ChipSamplesToMs(static_cast<double>(worstLateness_));
  const double periodMs = 1000.0 * frames / rate_;
  stats_.worstCallbackGapMs = std::max(stats_.worstCallbackGapMs, gapMs);
  // A request more than a buffer late: the device had nothing to play.
  if (gapMs > 2.0 * periodMs) ++stats_.stalls;
  stats_.stalls += tracker_.TakeNewResyncs();
  stats_.deviceClockRatio = tracker_.DeviceClockRatio();
  stats_.worstTrackingErrorMs = ChipSamplesToMs(tracker_.WorstTrackingError());
}

// The resampler's source: the chip, each write applied at its sample.
void DeviceCard::RenderChip(std::int16_t* out, std::size_t count) {
  const auto apply = [this](const QueuedWrite& w, std::size_t) {
    const std::int64_t position = rendered_ + base_;  // machine chip sample of the next sample
    if (w.sample < dueFrom_) {
      // It came after the sound of its sample had been made.
      ++late_;
      worstLateness_ = std::max(worstLateness_, position - w.sample);
    }
    chip_.Write(w.reg, w.value);
    if (trace_.writes.size() < trace_.writes.capacity()) {
      trace_.writes.push_back(
          LiveCardTrace::Write{w.at, w.flowAt, static_cast<double>(rendered_) / chipPerFrame_, w.reg, w.value});
    }
  };
  const auto generate = [this](std::int16_t* samples, std::size_t n) {
    chip_.Generate(samples, n);
    output_.Process(samples, n);
    rendered_ += static_cast<std::int64_t>(n);
  };
  RenderWithTimedWrites(out, count, rendered_ + base_, pending_, pendingRead_, apply, generate);
}

}  // namespace pc
