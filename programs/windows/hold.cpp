/*
 * Shows one chosen picture of the show in a window and prints the sound's figures. The show runs
 * on a detached thread over a simulated machine, which hands a single frame through a
 * mutex-guarded pointer to the thread that pumps the window. That thread presents the frame, and
 * ends the whole process once the window is closed.
 */
#include "programs/windows/hold.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "platform/virtual/virtual_card.h"
#include "platform/virtual/virtual_machine.h"
#include "platform/windows/windows_text.h"
#include "platform/windows/windows_window.h"
#include "programs/windows/windows_screenshot.h"

namespace hold {

namespace {

std::mutex heldMutex;
// Null until the chosen tick has passed, then set once and never replaced; heldMutex guards it.
std::unique_ptr<pc::DisplayedFrame> held;

}  // namespace

int Run(int tick, const pc::LiveOptions& options) {
  pc::win::Window window;
  std::atomic<bool> closed{false};
  pc::win::WindowEvents events;
  events.close = [&] { closed.store(true); };
  events.screenshot = [&] {
    std::lock_guard lock(heldMutex);
    if (held) pc::win::TakeScreenshot(*held, std::time(nullptr));
  };
  std::string error;
  if (!window.Open(options.scale, options.fullscreen, events, error)) {
    pc::win::Report("seedsprout: no window to show the intro in (" + error + ").");
    return 1;
  }
  // The show runs beside the window's messages and stops for good at its
  // picture: the thread is never joined, and ends with the process.
  std::thread([tick, &window] {
    // Static, so neither object lives on the stack of a thread that never unwinds.
    static pc::VirtualMachine machine;
    static pc::VirtualCard card;
    machine.SetOpl2(&card);
    machine.onDisplayedFrame = [tick, &window](const pc::DisplayedFrame& frame) {
      // With tick 100, frames shown at tick 100 or earlier are passed over; the first one at 101
      // or later is kept.
      if (CurrentTick() <= tick) return;
      {
        std::lock_guard lock(heldMutex);
        held = std::make_unique<pc::DisplayedFrame>(frame);
      }
      window.Wake();
      // Never returning from the callback is what stops the show: machine.Run cannot go on to
      // another frame.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    };
    machine.Run(&DemoMain);
  }).detach();

  bool shown = false;
  while (!closed.load()) {
    // Pump stays outside the lock, because the screenshot handler takes the same non-recursive
    // mutex.
    window.Pump(20);
    std::lock_guard lock(heldMutex);
    if (held && (!shown || window.NeedsRepaint())) {
      window.Present(*held, 1);
      shown = true;
    }
  }
  pc::win::FinishScreenshots();
  // The show's thread stays held: the process ends around it.
  std::fflush(stdout);
  // No destructors run here, hence the explicit finish and flush above. Returning instead would
  // destroy the window that the detached thread refers to.
  std::_Exit(0);
}

void ReportAudio(const pc::LiveCardStats& s) {
  char text[1024];
  // The span runs from the first request to the last, so the last request's frames fall outside it
  // and are subtracted for the rate. For example, 101 requests of 480 frames, 10 ms apart, give
  // (48480 - 480) / 1.00 = 48000 frames a second. A zero span prints 0.0.
  const double seconds = pc::Seconds(s.lastCallbackAt - s.firstCallbackAt);
  std::snprintf(text, sizeof text,
                "audio: device %s, %d Hz, %d channel(s), %d frames a request\r\n"
                "audio: latency %.1f ms scheduled + %.1f ms queued = %.1f ms\r\n"
                "audio: %llu requests, %llu frames in %.2f s (%.1f frames a second)\r\n"
                "audio: %llu writes, %llu late (worst %.2f ms), %llu stalls, worst gap %.1f ms\r\n"
                "audio: device clock %.5f of the machine's, worst tracking error %.2f ms\r\n",
                s.deviceOpen ? "open" : "none", s.deviceRate, s.deviceChannels, s.deviceBufferFrames,
                s.schedulingLatencyMs, s.bufferLatencyMs, s.schedulingLatencyMs + s.bufferLatencyMs,
                static_cast<unsigned long long>(s.callbacks), static_cast<unsigned long long>(s.framesPlayed), seconds,
                seconds > 0 ? static_cast<double>(s.framesPlayed - s.lastCallbackFrames) / seconds : 0.0,
                static_cast<unsigned long long>(s.writesQueued), static_cast<unsigned long long>(s.writesLate),
                s.worstLatenessMs, static_cast<unsigned long long>(s.stalls), s.worstCallbackGapMs, s.deviceClockRatio,
                s.worstTrackingErrorMs);
  pc::win::WriteText(2, text, std::strlen(text));
}

}  // namespace hold
