// The sound card of a machine on the wall clock: the OPL2 behind ports
// 388h/389h, rendered for an audio device, whichever API the device is
// opened with (SDL2 on Linux, WASAPI on Windows). Its program side is the
// shared CardFrontEnd (card_front_end.h).
//
// The program writes the chip from its own flows (the main flow, the timer
// thread) at bus time t (see opl2_port.h); the audio device's thread renders the chip.
// Each register write goes through a queue stamped with its chip sample
// and takes effect when the rendered sound reaches that sample plus a
// fixed latency, so the writes of one timer tick are heard together and
// exactly one tick period after the previous tick's, however late the
// timer thread ran. The latency is the device's buffer, the resampler's
// look-ahead and a margin for the timer thread's lateness: 17.5 ms on a
// 512-frame buffer at 48 kHz, heard after the device's buffer, 28 ms in
// all.
//
// The device's clock and the machine's wall clock drift apart (slowly for
// a sound card, by several percent for SDL's disk driver); the mapping
// from machine time to the rendered sound follows the device's requests
// with a second-order tracking loop, which learns the drift and so keeps
// the latency constant without following the jitter of single requests.
// The mapping moves by whole chip samples (20 us), the sound itself is
// never cut or stretched.
//
// The chip's samples pass through the card's output stage (platform/output_stage.h)
// before they are resampled for the device.
//
// The status register answers at once on the program's side: the timers
// are modelled there against machine time. Without an audio device the
// card still answers, and the show runs silent with its normal timing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/card_front_end.h"
#include "platform/clock_tracker.h"
#include "platform/live_resampler.h"
#include "platform/opl2/ym3812.h"
#include "platform/opl2_port.h"
#include "platform/output_stage.h"
#include "platform/timebase.h"

namespace pc {

class Machine;

// What the audio path measured while a device was open.
struct LiveCardStats {
  bool deviceOpen = false;
  int deviceRate = 0;  // samples a second
  int deviceChannels = 0;
  int deviceBufferFrames = 0;
  double schedulingLatencyMs = 0;        // from a write's time to its sound being handed to the device
  double bufferLatencyMs = 0;            // the device's buffer, after that
  Time firstCallbackAt = 0;              // machine time of the device's first request
  Time lastCallbackAt = 0;               // and of its latest, which asked for
  std::uint64_t lastCallbackFrames = 0;  // this many frames
  std::uint64_t callbacks = 0;
  std::uint64_t framesPlayed = 0;
  std::uint64_t writesQueued = 0;
  std::uint64_t writesLate = 0;  // applied after the sample they were due at
  double worstLatenessMs = 0;
  std::uint64_t stalls = 0;  // requests so late that the device may have run dry
  double worstCallbackGapMs = 0;
  double deviceClockRatio = 0;      // the device's clock against the machine's, as tracked
  double worstTrackingErrorMs = 0;  // largest single request's distance from the tracked mapping
};

// A record of the device's requests and of each register write's way to
// the device, for measuring the latency.
struct LiveCardTrace {
  struct Request {
    Time at;                   // machine time of the request
    std::uint64_t firstFrame;  // the device frames it asked for
    std::uint32_t frames;
  };
  struct Write {
    Time writtenAt;  // bus time of the port write
    Time tickAt;     // machine time of the flow that made it: a timer interrupt's due time
    double frame;    // device frame at which the write's sound starts
    std::uint8_t reg, value;
  };
  std::vector<Request> requests;
  std::vector<Write> writes;
};

// The host's choices for the sound.
struct LiveCardSettings {
  std::string device;  // the output device's name, as the sound API lists it; empty: the default
  int volume = 100;    // percent of the full level, 0 to 100
  bool mute = false;   // open no device
};

class DeviceCard final : public Opl2Port {
 public:
  // volume: percent of the full level, 0 to 100. Until DeviceOpened the
  // card answers the program and keeps no writes: the show runs silent.
  DeviceCard(Machine& machine, int volume, std::size_t traceCapacity);

  // The device is open and about to ask for sound: `rate` frames a second
  // of `channels` samples, `requestFrames` at most in one request, whose
  // sound is heard `queuedFrames` after the request (the device's
  // buffer).
  void DeviceOpened(int rate, int channels, int requestFrames, int queuedFrames);
  // A request of the device: `frames` frames into out, the channels side
  // by side. On the device's thread only.
  void Fill(std::int16_t* out, int frames);

  LiveCardStats Stats() const;
  // The trace so far, which the card gives up.
  LiveCardTrace TakeTrace() { return std::move(trace_); }

  // --- The program's side -----------------------------------------------------
  void WriteIndex(Time t, std::uint8_t index) override;
  void WriteData(Time t, std::uint8_t value) override;
  std::uint8_t ReadStatus(Time t) override;

 private:
  struct QueuedWrite {
    Time at;              // bus time of the write
    Time flowAt;          // the writing flow's machine time (for the trace)
    std::int64_t sample;  // and its chip sample
    std::uint8_t reg, value;
  };

  void Track(Time nowTime);
  void RenderChip(std::int16_t* out, std::size_t count);

  Machine& machine_;
  int volume_ = 100;
  int rate_ = 0, channels_ = 1;

  // The program's side: the index latch and the timers. (Its flows take
  // turns; the lock makes each turn's accesses visible to the next.)
  std::mutex programMutex_;
  CardFrontEnd front_;
  // The queue between the two sides: the status reads, 28 for every
  // write, never wait for the device's thread.
  std::mutex queueMutex_;
  std::vector<QueuedWrite> queue_;
  bool deviceOpen_ = false;

  // The device's side: only the requests touch these once they come.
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
  std::chrono::steady_clock::time_point lastCallback_;
  std::vector<std::int16_t> mono_;
  LiveCardTrace trace_;

  mutable std::mutex statsMutex_;
  LiveCardStats stats_;
};

}  // namespace pc
