#include "platform/live/live_card.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/card_front_end.h"
#include "platform/clock_tracker.h"
#include "platform/live_resampler.h"
#include "platform/machine.h"
#include "platform/opl2/ym3812.h"
#include "platform/output_stage.h"
#include "platform/timed_writes.h"

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WantedRate = 48000;
// 10.7 ms at 48 kHz: the device's thread may be held up by that much and
// still come in time. (bench/opl2/live_latency.cpp tells what the buffer
// and the margin below are chosen from.)
constexpr int WantedFrames = 512;
// How late the timer thread may run a tick, or a device's request come
// early, covered by the latency.
constexpr double TimerMarginMs = 6.0;

std::mutex lastStatsMutex;
LiveCardStats lastStats;
LiveCardTrace lastTrace;
std::string lastOpenError;
std::atomic<std::size_t> traceCapacity{0};

struct QueuedWrite {
  Time at;              // bus time of the write
  Time flowAt;          // the writing flow's machine time (for the trace)
  std::int64_t sample;  // and its chip sample
  std::uint8_t reg, value;
};

double ChipSamplesToMs(double samples) { return samples * 1000.0 / opl2::ExactSampleRate; }
double MsToChipSamples(double ms) { return ms * opl2::ExactSampleRate / 1000.0; }

class SdlCard final : public LiveCard, public Opl2Port {
 public:
  explicit SdlCard(Machine& machine) : machine_(machine) {
    queue_.reserve(1 << 14);
    pending_.reserve(1 << 14);
    const std::size_t capacity = traceCapacity.load();
    trace_.requests.reserve(capacity);
    trace_.writes.reserve(capacity);
  }

  ~SdlCard() override {
    if (device_) {
      SDL_CloseAudioDevice(device_);  // waits for a callback in progress
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard lock(lastStatsMutex);
    lastStats = Stats();
    lastTrace = std::move(trace_);
  }

  void OpenDevice(const LiveCardSettings& settings) {
    volume_ = std::clamp(settings.volume, 0, 100);
    if (settings.mute) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      SetOpenError(SDL_GetError());
      return;
    }
    SDL_AudioSpec want{};
    want.freq = WantedRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = WantedFrames;
    want.callback = &SdlCard::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(
        settings.device.empty() ? nullptr : settings.device.c_str(), 0, &want, &spec_,
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
      std::string why = SDL_GetError();
      while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
      if (!settings.device.empty()) {
        // The names there are to choose from, in the same line.
        why = "'" + settings.device + "': " + why + "; the devices are:";
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
          const char* name = SDL_GetAudioDeviceName(i, 0);
          why += std::string(i ? ", '" : " '") + (name ? name : "") + "'";
        }
        if (count <= 0) why += " none";
      }
      SetOpenError(why);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    resampler_ = std::make_unique<pc::LiveResampler>(opl2::ExactSampleRate, spec_.freq);
    resampler_->SetSource([this](std::int16_t* out, std::size_t count) { RenderChip(out, count); });
    chipPerFrame_ = opl2::ExactSampleRate / spec_.freq;
    tracker_ = ClockTracker(chipPerFrame_, opl2::ExactSampleRate);
    const double bufferMs = 1000.0 * spec_.samples / spec_.freq;
    // A callback renders one buffer's worth of chip samples plus the
    // filter's look-ahead; a write must be queued before that.
    const double latencyMs = bufferMs + ChipSamplesToMs(resampler_->LookAhead() + 1) + TimerMarginMs;
    latencySamples_ = std::llround(MsToChipSamples(latencyMs));
    mono_.resize(spec_.samples);
    {
      std::lock_guard lock(statsMutex_);
      stats_.deviceOpen = true;
      stats_.deviceRate = spec_.freq;
      stats_.deviceChannels = spec_.channels;
      stats_.deviceBufferFrames = spec_.samples;
      stats_.schedulingLatencyMs = ChipSamplesToMs(static_cast<double>(latencySamples_));
      stats_.bufferLatencyMs = bufferMs;
    }
    {
      std::lock_guard lock(queueMutex_);
      deviceOpen_ = true;
    }
    SDL_PauseAudioDevice(device_, 0);
  }

  Opl2Port& Chip() override { return *this; }

  LiveCardStats Stats() const override {
    std::lock_guard lock(statsMutex_);
    return stats_;
  }

  // --- The program's side -----------------------------------------------------

  void WriteIndex(Time, std::uint8_t index) override {
    std::lock_guard lock(programMutex_);
    front_.WriteIndex(index);
  }

  void WriteData(Time t, std::uint8_t value) override {
    std::lock_guard lock(programMutex_);
    const CardWrite w = front_.WriteData(t, value);
    std::lock_guard queueLock(queueMutex_);
    if (deviceOpen_) queue_.push_back(QueuedWrite{t, machine_.Now(), w.sample, w.reg, w.value});
  }

  std::uint8_t ReadStatus(Time t) override {
    std::lock_guard lock(programMutex_);
    return front_.ReadStatus(t);
  }

 private:
  // --- The device's side ------------------------------------------------------

  static void SDLCALL Callback(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlCard*>(userdata);
    const int frames = length / (2 * self->spec_.channels);
    self->Fill(reinterpret_cast<std::int16_t*>(stream), frames);
  }

  // Moves the mapping from machine time to the rendered sound towards
  // where this request asks it to be: its first frame `latency` behind now.
  void Track(Time nowTime) {
    tracker_.Request(OplSampleAt(nowTime) - latencySamples_, framesPlayed_);
    base_ = tracker_.Base();
  }

  void Fill(std::int16_t* out, int frames) {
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

    resampler_->Pull(mono_.data(), static_cast<std::size_t>(frames));
    if (volume_ < 100) {
      for (int i = 0; i < frames; ++i) mono_[i] = static_cast<std::int16_t>(mono_[i] * volume_ / 100);
    }
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < spec_.channels; ++c) out[i * spec_.channels + c] = mono_[i];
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
    const double periodMs = 1000.0 * frames / spec_.freq;
    stats_.worstCallbackGapMs = std::max(stats_.worstCallbackGapMs, gapMs);
    // A callback more than a buffer late: the device had nothing to play.
    if (gapMs > 2.0 * periodMs) ++stats_.stalls;
    stats_.stalls += tracker_.TakeNewResyncs();
    stats_.deviceClockRatio = tracker_.DeviceClockRatio();
    stats_.worstTrackingErrorMs = ChipSamplesToMs(tracker_.WorstTrackingError());
  }

  // The resampler's source: the chip, each write applied at its sample.
  void RenderChip(std::int16_t* out, std::size_t count) {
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

  static void SetOpenError(const std::string& why) {
    std::lock_guard lock(lastStatsMutex);
    lastOpenError = why;
  }

  Machine& machine_;
  int volume_ = 100;

  // The program's side: the index latch and the timers. (Its flows take
  // turns; the lock makes each turn's accesses visible to the next.)
  std::mutex programMutex_;
  CardFrontEnd front_;
  // The queue between the two sides: the status reads, 28 for every
  // write, never wait for the device's thread.
  std::mutex queueMutex_;
  std::vector<QueuedWrite> queue_;
  bool deviceOpen_ = false;

  // The device's side: only the callback touches these once it runs.
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  opl2::Ym3812 chip_;
  pc::OutputStage output_{opl2::ExactSampleRate};
  std::unique_ptr<pc::LiveResampler> resampler_;
  double chipPerFrame_ = 1;
  std::vector<QueuedWrite> pending_;
  std::size_t pendingRead_ = 0;
  std::int64_t rendered_ = 0;
  std::int64_t base_ = 0;  // machine chip sample = rendered chip sample + base
  std::int64_t latencySamples_ = 0;
  // The tracking loop (made when the device's rate is known).
  ClockTracker tracker_{1, opl2::ExactSampleRate};
  std::uint64_t framesPlayed_ = 0;
  std::int64_t renderedUpTo_ = 0, dueFrom_ = 0;
  std::uint64_t late_ = 0;
  std::int64_t worstLateness_ = 0;
  Clock::time_point lastCallback_;
  std::vector<std::int16_t> mono_;
  LiveCardTrace trace_;

  mutable std::mutex statsMutex_;
  LiveCardStats stats_;
};

}  // namespace

std::unique_ptr<LiveCard> LiveCard::Open(Machine& machine, const LiveCardSettings& settings) {
  {
    std::lock_guard lock(lastStatsMutex);
    lastOpenError.clear();
  }
  auto audio = std::make_unique<SdlCard>(machine);
  audio->OpenDevice(settings);
  return audio;
}

std::string LiveCard::LastOpenError() {
  std::lock_guard lock(lastStatsMutex);
  return lastOpenError;
}

LiveCardStats LiveCard::LastClosedStats() {
  std::lock_guard lock(lastStatsMutex);
  return lastStats;
}

void LiveCard::KeepTraces(std::size_t capacity) { traceCapacity.store(capacity); }

LiveCardTrace LiveCard::LastClosedTrace() {
  std::lock_guard lock(lastStatsMutex);
  return lastTrace;
}

}  // namespace pc
