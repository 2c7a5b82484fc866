#include "platform/windows/windows_audio.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
// The property key of a device's name is defined here, where it is used.
#include <initguid.h>

#include <functiondiscoverykeys_devpkey.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/windows/windows_text.h"

namespace pc::win {

namespace {

// 100-nanosecond units, WASAPI's time.
constexpr REFERENCE_TIME UnitsPerSecond = 10'000'000;

template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

std::string HresultText(HRESULT result) { return ErrorText(static_cast<unsigned long>(result)); }

// The friendly name of a device, as the sound settings show it.
std::string DeviceName(IMMDevice* device) {
  IPropertyStore* properties = nullptr;
  std::string name;
  if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &properties))) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR) {
      name = Narrow(value.pwszVal);
    }
    PropVariantClear(&value);
    properties->Release();
  }
  return name;
}

class WasapiAudio final : public Audio {
 public:
  WasapiAudio(Machine& machine, int volume) : card_(machine, volume, 0) {}

  ~WasapiAudio() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  // Opens the named device (or the default) on the sound's own thread,
  // which then plays; error says why not.
  void OpenDevice(const LiveCardSettings& settings, std::string& error) {
    if (settings.mute) return;
    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    thread_ = std::thread([this, settings, &opened] { Play(settings, opened); });
    error = result.get();
    if (!error.empty()) thread_.join();
  }

  Opl2Port& Chip() override { return card_; }
  LiveCardStats Stats() const override { return card_.Stats(); }

 private:
  std::string Open(const LiveCardSettings& settings) {
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(&enumerator_));
    if (FAILED(hr)) return "no sound system: " + HresultText(hr);
    if (settings.device.empty()) {
      hr = enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device_);
      if (hr == E_NOTFOUND) return "none was found";
      if (FAILED(hr)) return HresultText(hr);
    } else {
      IMMDeviceCollection* devices = nullptr;
      UINT count = 0;
      std::string names;
      if (SUCCEEDED(enumerator_->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &devices))) devices->GetCount(&count);
      for (UINT i = 0; i < count; ++i) {
        IMMDevice* device = nullptr;
        if (FAILED(devices->Item(i, &device))) continue;
        const std::string name = DeviceName(device);
        names += std::string(names.empty() ? " '" : ", '") + name + "'";
        if (name == settings.device && !device_) {
          device_ = device;
        } else {
          device->Release();
        }
      }
      Release(devices);
      // The names there are to choose from, in the same line.
      if (!device_)
        return "'" + settings.device + "': no such device; the devices are:" + (names.empty() ? " none" : names);
    }
    hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_));
    if (FAILED(hr)) return HresultText(hr);
    // The device's own format, which shared mode takes without conversion:
    // 32-bit float or 16-bit samples at the device's rate.
    hr = client_->GetMixFormat(&format_);
    if (FAILED(hr)) return HresultText(hr);
    const bool extensible = format_->wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    // An extensible format's sub-format GUID holds the plain format tag in
    // its first field.
    const WORD tag = extensible ? static_cast<WORD>(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format_)->SubFormat.Data1)
                                : format_->wFormatTag;
    floats_ = tag == WAVE_FORMAT_IEEE_FLOAT && format_->wBitsPerSample == 32;
    if (!floats_ && !(tag == WAVE_FORMAT_PCM && format_->wBitsPerSample == 16)) {
      return "the device's format is neither 16-bit nor float samples";
    }
    REFERENCE_TIME period = 0, minimum = 0;
    client_->GetDevicePeriod(&period, &minimum);
    if (period <= 0) period = UnitsPerSecond / 100;
    // Room for two of the device's periods: while it plays one, the other
    // is filled.
    hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 2 * period, 0, format_,
                             nullptr);
    if (FAILED(hr)) return HresultText(hr);
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event_ || FAILED(hr = client_->SetEventHandle(event_))) return HresultText(hr);
    if (FAILED(hr = client_->GetBufferSize(&bufferFrames_))) return HresultText(hr);
    if (FAILED(hr = client_->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render_)))) {
      return HresultText(hr);
    }
    REFERENCE_TIME streamLatency = 0;
    client_->GetStreamLatency(&streamLatency);
    const int rate = static_cast<int>(format_->nSamplesPerSec);
    const UINT32 periodFrames = static_cast<UINT32>(period * rate / UnitsPerSecond);
    const int engineFrames = static_cast<int>(streamLatency * rate / UnitsPerSecond);
    // The buffer is kept two periods full, however large the device made
    // it: when the device has taken a period, the next is asked for, and
    // it is heard after the one still queued and the engine's own latency.
    target_ = std::min(bufferFrames_, 2 * periodFrames);
    card_.DeviceOpened(rate, format_->nChannels, static_cast<int>(periodFrames),
                       static_cast<int>(target_ - periodFrames) + engineFrames);
    // The device starts on silence.
    BYTE* data = nullptr;
    if (SUCCEEDED(render_->GetBuffer(target_, &data))) render_->ReleaseBuffer(target_, AUDCLNT_BUFFERFLAGS_SILENT);
    return "";
  }

  void Play(LiveCardSettings settings, std::promise<std::string>& opened) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::string why = Open(settings);
    // After this the promise is gone.
    opened.set_value(why);
    if (why.empty() && SUCCEEDED(client_->Start())) {
      SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
      std::vector<std::int16_t> samples;
      while (!stop_.load()) {
        WaitForSingleObject(event_, 200);
        UINT32 padding = 0;
        // A device that went away ends the sound; the show goes on.
        if (FAILED(client_->GetCurrentPadding(&padding))) break;
        const UINT32 frames = padding < target_ ? target_ - padding : 0;
        if (frames == 0) continue;
        BYTE* data = nullptr;
        if (FAILED(render_->GetBuffer(frames, &data))) break;
        if (floats_) {
          samples.resize(static_cast<std::size_t>(frames) * format_->nChannels);
          card_.Fill(samples.data(), static_cast<int>(frames));
          auto* out = reinterpret_cast<float*>(data);
          for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
        } else {
          card_.Fill(reinterpret_cast<std::int16_t*>(data), static_cast<int>(frames));
        }
        render_->ReleaseBuffer(frames, 0);
      }
      client_->Stop();
    }
    Release(render_);
    Release(client_);
    Release(device_);
    Release(enumerator_);
    if (format_) CoTaskMemFree(format_);
    if (event_) CloseHandle(event_);
    CoUninitialize();
  }

  DeviceCard card_;
  // The sound's thread owns these.
  IMMDeviceEnumerator* enumerator_ = nullptr;
  IMMDevice* device_ = nullptr;
  IAudioClient* client_ = nullptr;
  IAudioRenderClient* render_ = nullptr;
  WAVEFORMATEX* format_ = nullptr;
  bool floats_ = false;
  UINT32 bufferFrames_ = 0;
  UINT32 target_ = 0;  // frames kept in the buffer
  HANDLE event_ = nullptr;

  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace

std::unique_ptr<Audio> Audio::Open(Machine& machine, const LiveCardSettings& settings, std::string& error) {
  error.clear();
  auto audio = std::make_unique<WasapiAudio>(machine, settings.volume);
  audio->OpenDevice(settings, error);
  return audio;
}

}  // namespace pc::win
