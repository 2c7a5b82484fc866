/*
 * Gives the emulated card an SDL audio device to play through and keeps what must outlive the
 * card. Open builds the card first and then tries for a device; muted or without one, the card is
 * returned all the same, and a failure leaves its reason as text. SDL's audio thread pulls samples
 * through the callback. On destruction the figures and trace go into globals, which the static
 * getters read under one mutex.
 */
#include "platform/live/live_card.h"

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/device_card.h"

namespace pc {

namespace {

constexpr int WantedRate = 48000;
// 10.7 ms at 48 kHz: the device's thread may be held up by that much and
// still come in time. (bench/opl2/live_latency.cpp tells what the buffer
// and the margin of the card's latency are chosen from.)
constexpr int WantedFrames = 512;

std::mutex lastStatsMutex;
LiveCardStats lastStats;
LiveCardTrace lastTrace;
std::string lastOpenError;
// Read once as a card is constructed, so a change reaches only cards opened later.
std::atomic<std::size_t> traceCapacity{0};

class SdlCard final : public LiveCard {
 public:
  SdlCard(Machine& machine, int volume) : card_(machine, volume, traceCapacity.load()) {}

  ~SdlCard() override {
    if (device_) {
      // Must come before the figures and trace are taken: after it no callback can still be
      // filling from card_.
      SDL_CloseAudioDevice(device_);  // waits for a callback in progress
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard lock(lastStatsMutex);
    lastStats = card_.Stats();
    lastTrace = card_.TakeTrace();
  }

  void OpenDevice(const LiveCardSettings& settings) {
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
    // Rate, channels and buffer size may differ from the request, and spec_ receives the real
    // ones. The format may not, so SDL converts if needed and the callback always writes 16-bit
    // samples.
    device_ = SDL_OpenAudioDevice(
        settings.device.empty() ? nullptr : settings.device.c_str(), 0, &want, &spec_,
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
      // Copied before the device queries below, which may replace SDL's error text.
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
    // SDL asks for one buffer while the one before plays.
    card_.DeviceOpened(spec_.freq, spec_.channels, spec_.samples, spec_.samples);
    // A device opens paused, so card_ knows the real rate and channels before the first callback.
    SDL_PauseAudioDevice(device_, 0);
  }

  Opl2Port& Chip() override { return card_; }
  LiveCardStats Stats() const override { return card_.Stats(); }

 private:
  static void SDLCALL Callback(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlCard*>(userdata);
    // Two bytes per sample: 2048 bytes in stereo are 2048 / (2 * 2) = 512 frames.
    const int frames = length / (2 * self->spec_.channels);
    self->card_.Fill(reinterpret_cast<std::int16_t*>(stream), frames);
  }

  static void SetOpenError(const std::string& why) {
    std::lock_guard lock(lastStatsMutex);
    lastOpenError = why;
  }

  DeviceCard card_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
};

}  // namespace

std::unique_ptr<LiveCard> LiveCard::Open(Machine& machine, const LiveCardSettings& settings) {
  {
    // Released before OpenDevice, since SetOpenError locks the same non-recursive mutex.
    std::lock_guard lock(lastStatsMutex);
    lastOpenError.clear();
  }
  auto audio = std::make_unique<SdlCard>(machine, settings.volume);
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
