#include "platform/windows/windows_audio.h"

#include <windows.h>

#include <mmsystem.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/windows/windows_text.h"

namespace pc::win {

namespace {

constexpr int Rate = 48000;
constexpr int BufferFrames = 256;
constexpr int Buffers = 4;

std::string WaveOutErrorText(MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR) {
    return "error " + std::to_string(result);
  }
  std::string why = Narrow(text);
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  return why;
}

class WaveOutAudio final : public Audio {
 public:
  WaveOutAudio(Machine& machine, int volume) : card_(machine, volume, 0) {}

  ~WaveOutAudio() override {
    if (!device_) return;
    stop_.store(true);
    SetEvent(event_);
    if (thread_.joinable()) thread_.join();
    waveOutReset(device_);
    for (WAVEHDR& header : headers_) waveOutUnprepareHeader(device_, &header, sizeof header);
    waveOutClose(device_);
    CloseHandle(event_);
  }

  // Opens the named device (or the default); error says why not.
  void OpenDevice(const LiveAudioSettings& settings, std::string& error) {
    if (settings.mute) return;
    UINT id = WAVE_MAPPER;
    const UINT count = waveOutGetNumDevs();
    if (!settings.device.empty()) {
      std::string names;
      bool found = false;
      for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPSW caps{};
        if (waveOutGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        const std::string name = Narrow(caps.szPname);
        names += std::string(names.empty() ? " '" : ", '") + name + "'";
        if (name == settings.device && !found) {
          id = i;
          found = true;
        }
      }
      if (!found) {
        // The names there are to choose from, in the same line.
        error = "'" + settings.device + "': no such device; the devices are:" + (names.empty() ? " none" : names);
        return;
      }
    } else if (count == 0) {
      error = "none was found";
      return;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = Rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = Rate * 2;
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT opened = waveOutOpen(&device_, id, &format, reinterpret_cast<DWORD_PTR>(event_), 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) {
      device_ = nullptr;
      CloseHandle(event_);
      error = WaveOutErrorText(opened);
      return;
    }
    for (int i = 0; i < Buffers; ++i) {
      samples_[i].assign(BufferFrames, 0);
      WAVEHDR& header = headers_[i];
      header.lpData = reinterpret_cast<LPSTR>(samples_[i].data());
      header.dwBufferLength = BufferFrames * 2;
      waveOutPrepareHeader(device_, &header, sizeof header);
    }
    // A buffer's sound is heard after the three queued ahead of it.
    card_.DeviceOpened(Rate, 1, BufferFrames, (Buffers - 1) * BufferFrames);
    // The device starts on silence; from then on every buffer it gives
    // back is one request for sound.
    for (WAVEHDR& header : headers_) waveOutWrite(device_, &header, sizeof header);
    thread_ = std::thread(&WaveOutAudio::Play, this);
  }

  Opl2Port& Chip() override { return card_; }
  LiveAudioStats Stats() const override { return card_.Stats(); }

 private:
  void Play() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    while (!stop_.load()) {
      WaitForSingleObject(event_, 100);
      for (int i = 0; i < Buffers && !stop_.load(); ++i) {
        // The buffers come back in the order they were written.
        WAVEHDR& header = headers_[next_];
        if ((header.dwFlags & WHDR_DONE) == 0) break;
        card_.Fill(samples_[next_].data(), BufferFrames);
        waveOutWrite(device_, &header, sizeof header);
        next_ = (next_ + 1) % Buffers;
      }
    }
  }

  LiveSoundCard card_;
  HWAVEOUT device_ = nullptr;
  HANDLE event_ = nullptr;
  std::array<WAVEHDR, Buffers> headers_{};
  std::array<std::vector<std::int16_t>, Buffers> samples_;
  int next_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace

std::unique_ptr<Audio> Audio::Open(Machine& machine, const LiveAudioSettings& settings, std::string& error) {
  error.clear();
  auto audio = std::make_unique<WaveOutAudio>(machine, settings.volume);
  audio->OpenDevice(settings, error);
  return audio;
}

}  // namespace pc::win
