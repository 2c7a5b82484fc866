// The live machine's sound card: the OPL2 behind ports 388h/389h and the
// audio device it plays through.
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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/opl2_port.h"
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
  std::string device;  // SDL's name of the output device; empty: the default
  int volume = 100;    // percent of the full level, 0 to 100
  bool mute = false;   // open no device
};

class LiveCard {
 public:
  virtual ~LiveCard() = default;
  // The card behind ports 388h and 389h.
  virtual Opl2Port& Chip() = 0;
  // The figures so far.
  virtual LiveCardStats Stats() const = 0;

  // Opens the audio device. Without one the card still answers the
  // program, and the show runs silent with its normal timing.
  static std::unique_ptr<LiveCard> Open(Machine& machine, const LiveCardSettings& settings = {});
  // Why the last Open found no device ("" when it did, or was muted).
  static std::string LastOpenError();
  // The figures of the last device closed in this process.
  static LiveCardStats LastClosedStats();
  // Devices opened from now on keep a trace of up to `capacity` requests
  // and as many writes (0: no trace, the default); the trace of the last
  // one closed.
  static void KeepTraces(std::size_t capacity);
  static LiveCardTrace LastClosedTrace();
};

}  // namespace pc
