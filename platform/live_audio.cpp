#include "platform/live_audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/opl2/live_resampler.h"
#include "platform/opl2/output_stage.h"
#include "platform/opl2/timers.h"
#include "platform/opl2/ym3812.h"

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WantedRate = 48000;
// 10.7 ms at 48 kHz: the device's thread may be held up by that much and
// still come in time. (With 256 frames, 5.3 ms, the latency would be 11 ms
// shorter, but a machine that pauses a process for 6 ms now and then, as
// a busy or virtual one does, would make the device run dry.)
constexpr int WantedFrames = 512;
// How late the timer thread may run a tick, or a device's request come
// early, covered by the latency. On a machine busy with a parallel test
// run the timer thread (at normal priority) had 99 writes in 100 in the
// queue within 2.5 ms of their tick, and every one within 4.5 ms.
constexpr double TimerMarginMs = 6.0;
// The tracking loop: each request's error moves the mapping by a quarter
// and the learnt drift by a 64th (a loop that settles in about 8
// requests, 85 ms, without overshoot: fast enough to follow the disk
// driver, whose clock wanders by a few percent within a second). Over
// the first WarmUpRequests it takes the larger gains of a straight line
// fitted through every request so far, so that the drift of a device is
// learnt within a few hundred milliseconds. One request counts for at
// most ErrorClipMs: a request that came late says little about the
// device's clock. An error beyond ResyncLimitMs (the device or the
// process was stopped) starts the mapping afresh.
constexpr double PhaseGain = 1.0 / 4;
constexpr double DriftGain = 1.0 / 64;
constexpr std::uint64_t WarmUpRequests = 64;
constexpr double ErrorClipMs = 2.0;
constexpr double ResyncLimitMs = 100.0;

std::mutex lastStatsMutex;
LiveAudioStats lastStats;
LiveAudioTrace lastTrace;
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

class SdlLiveAudio final : public LiveAudio, public Opl2Port {
 public:
  explicit SdlLiveAudio(Machine& machine) : machine_(machine) {
    queue_.reserve(1 << 14);
    pending_.reserve(1 << 14);
    const std::size_t capacity = traceCapacity.load();
    trace_.requests.reserve(capacity);
    trace_.writes.reserve(capacity);
  }

  ~SdlLiveAudio() override {
    if (device_) {
      SDL_CloseAudioDevice(device_);  // waits for a callback in progress
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard lock(lastStatsMutex);
    lastStats = Stats();
    lastTrace = std::move(trace_);
  }

  void OpenDevice(const LiveAudioSettings& settings) {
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
    want.callback = &SdlLiveAudio::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(settings.device.empty() ? nullptr : settings.device.c_str(), 0, &want, &spec_,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                      SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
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
    resampler_ = std::make_unique<opl2::LiveResampler>(opl2::ExactSampleRate, spec_.freq);
    resampler_->SetSource([this](std::int16_t* out, std::size_t count) { RenderChip(out, count); });
    chipPerFrame_ = opl2::ExactSampleRate / spec_.freq;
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

  LiveAudioStats Stats() const override {
    std::lock_guard lock(statsMutex_);
    return stats_;
  }

  // --- The program's side -----------------------------------------------------

  void WriteIndex(Time, std::uint8_t index) override {
    std::lock_guard lock(programMutex_);
    index_ = index;
  }

  void WriteData(Time t, std::uint8_t value) override {
    std::lock_guard lock(programMutex_);
    const std::int64_t sample = OplSampleAt(t);
    AdvanceTimers(sample);
    timers_.Write(index_, value);
    std::lock_guard queueLock(queueMutex_);
    if (deviceOpen_) queue_.push_back(QueuedWrite{t, machine_.Now(), sample, index_, value});
  }

  std::uint8_t ReadStatus(Time t) override {
    std::lock_guard lock(programMutex_);
    AdvanceTimers(OplSampleAt(t));
    return timers_.Status();
  }

 private:
  void AdvanceTimers(std::int64_t sample) {
    if (sample <= timersAt_) return;
    timers_.Advance(static_cast<std::uint64_t>(timersAt_), static_cast<std::uint64_t>(sample));
    timersAt_ = sample;
  }

  // --- The device's side ------------------------------------------------------

  static void SDLCALL Callback(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlLiveAudio*>(userdata);
    const int frames = length / (2 * self->spec_.channels);
    self->Fill(reinterpret_cast<std::int16_t*>(stream), frames);
  }

  // Moves the mapping from machine time to the rendered sound towards
  // where this request asks it to be.
  void Track(Time nowTime) {
    // The mapping this request asks for: its first frame `latency` behind now.
    const double played = static_cast<double>(framesPlayed_) * chipPerFrame_;
    const double observed = static_cast<double>(OplSampleAt(nowTime) - latencySamples_) - played;
    ++requests_;
    if (requests_ == 1) {
      mapping_ = observed;
    } else {
      const double frames = static_cast<double>(framesPlayed_ - mappingFrames_);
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
    mappingFrames_ = framesPlayed_;
    // Frame F is rendered chip sample F x chipPerFrame_.
    base_ = std::llround(mapping_);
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

    const bool first = requests_ == 0;
    Track(nowTime);
    // Writes due before this point were heard already, or were made before
    // the device started (the voices' set-up): neither is late when it is
    // applied now.
    dueFrom_ = first ? base_ + rendered_ : renderedUpTo_;
    double gapMs = 0;
    if (!first) gapMs = std::chrono::duration<double, std::milli>(wall - lastCallback_).count();
    lastCallback_ = wall;
    if (trace_.requests.size() < trace_.requests.capacity()) {
      trace_.requests.push_back(LiveAudioTrace::Request{nowTime, framesPlayed_, static_cast<std::uint32_t>(frames)});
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
    stats_.stalls += resyncs_;
    resyncs_ = 0;
    stats_.deviceClockRatio = chipPerFrame_ / (chipPerFrame_ + drift_);
    stats_.worstTrackingErrorMs = ChipSamplesToMs(worstTrackingError_);
  }

  // The resampler's source: the chip, each write applied at its sample.
  void RenderChip(std::int16_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      const std::int64_t position = rendered_ + base_;  // machine chip sample of the next sample
      while (pendingRead_ < pending_.size() && pending_[pendingRead_].sample <= position) {
        const QueuedWrite& w = pending_[pendingRead_++];
        if (w.sample < dueFrom_) {
          // It came after the sound of its sample had been made.
          ++late_;
          worstLateness_ = std::max(worstLateness_, position - w.sample);
        }
        chip_.Write(w.reg, w.value);
        if (trace_.writes.size() < trace_.writes.capacity()) {
          trace_.writes.push_back(
              LiveAudioTrace::Write{w.at, w.flowAt, static_cast<double>(rendered_) / chipPerFrame_, w.reg, w.value});
        }
      }
      std::size_t n = count - done;
      if (pendingRead_ < pending_.size()) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(pending_[pendingRead_].sample - position));
      }
      chip_.Generate(out + done, n);
      output_.Process(out + done, n);
      done += n;
      rendered_ += static_cast<std::int64_t>(n);
    }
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
  std::uint8_t index_ = 0;
  opl2::Opl2Timers timers_;
  std::int64_t timersAt_ = 0;
  // The queue between the two sides: the status reads, 28 for every
  // write, never wait for the device's thread.
  std::mutex queueMutex_;
  std::vector<QueuedWrite> queue_;
  bool deviceOpen_ = false;

  // The device's side: only the callback touches these once it runs.
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  opl2::Ym3812 chip_;
  opl2::OutputStage output_{opl2::ExactSampleRate};
  std::unique_ptr<opl2::LiveResampler> resampler_;
  double chipPerFrame_ = 1;
  std::vector<QueuedWrite> pending_;
  std::size_t pendingRead_ = 0;
  std::int64_t rendered_ = 0;
  std::int64_t base_ = 0;  // machine chip sample = rendered chip sample + base
  std::int64_t latencySamples_ = 0;
  // The tracking loop: the machine chip sample of the frame mappingFrames_
  // is mapping_ + mappingFrames_ x chipPerFrame_; drift_ chip samples a
  // frame more for every frame after it.
  std::uint64_t requests_ = 0;
  double mapping_ = 0, drift_ = 0;
  std::uint64_t mappingFrames_ = 0;
  double worstTrackingError_ = 0;
  std::uint64_t resyncs_ = 0;
  std::uint64_t framesPlayed_ = 0;
  std::int64_t renderedUpTo_ = 0, dueFrom_ = 0;
  std::uint64_t late_ = 0;
  std::int64_t worstLateness_ = 0;
  Clock::time_point lastCallback_;
  std::vector<std::int16_t> mono_;
  LiveAudioTrace trace_;

  mutable std::mutex statsMutex_;
  LiveAudioStats stats_;
};

}  // namespace

std::unique_ptr<LiveAudio> LiveAudio::Open(Machine& machine, const LiveAudioSettings& settings) {
  {
    std::lock_guard lock(lastStatsMutex);
    lastOpenError.clear();
  }
  auto audio = std::make_unique<SdlLiveAudio>(machine);
  audio->OpenDevice(settings);
  return audio;
}

std::string LiveAudio::LastOpenError() {
  std::lock_guard lock(lastStatsMutex);
  return lastOpenError;
}

LiveAudioStats LiveAudio::LastClosedStats() {
  std::lock_guard lock(lastStatsMutex);
  return lastStats;
}

void LiveAudio::KeepTraces(std::size_t capacity) { traceCapacity.store(capacity); }

LiveAudioTrace LiveAudio::LastClosedTrace() {
  std::lock_guard lock(lastStatsMutex);
  return lastTrace;
}

}  // namespace pc
