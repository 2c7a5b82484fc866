#include "platform/windows/windows_machine.h"

#include <windows.h>

#include <timeapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/windows/windows_text.h"
#include "platform/windows/windows_window.h"

namespace pc::win {

namespace {

// How long a close request may take before the program is ended by force.
constexpr auto BreakGrace = std::chrono::seconds(3);

}  // namespace

WindowsMachine::WindowsMachine(LiveOptions options) : options_(std::move(options)) {}

WindowsMachine::~WindowsMachine() = default;

void WindowsMachine::WriteStdout(const char* text, std::size_t length) { WriteText(1, text, length); }

void WindowsMachine::MainFlowEnded() {
  if (window_) static_cast<Window*>(window_)->Wake();
}

int WindowsMachine::Run(void (*entry)()) {
  Window window;
  std::atomic<bool> closeRequested{false};
  WindowEvents events;
  events.keystroke = [this](std::uint16_t keystroke) {
    PushKeystroke(keystroke);
    Wake();
  };
  events.close = [&] { closeRequested.store(true); };
  events.screenshot = [this] {
    if (!options_.screenshot) return;
    // The picture as it is now, handed over at once: the program writes it
    // beside the show, so that the window does not miss a refresh for it.
    CaptureDisplay(shot_);
    options_.screenshot(shot_, std::time(nullptr));
  };
  std::string error;
  if (!window.Open(options_.scale, options_.fullscreen, events, error)) {
    Report("seedsprout: no window to show the intro in (" + error + ").");
    return 1;
  }
  window_ = &window;
  // The timer's periods and the waits of the main flow to the millisecond.
  timeBeginPeriod(1);
  audio_ = Audio::Open(*this, LiveCardSettings{options_.audioDevice, options_.volume, options_.mute}, error);
  if (!options_.mute && !error.empty()) {
    ReportAside("seedsprout: no sound device could be opened (" + error + "); the show goes on without sound.");
  }
  SetOpl2(&audio_->Chip());

  StartProgram(entry);
  // The presenter: messages, and the picture once per display refresh.
  using Clock = std::chrono::steady_clock;
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window.RefreshInterval()));
  auto nextPresent = Clock::now();
  Clock::time_point breakAt{};
  bool breakRequested = false;
  DisplayedFrame frame;
  std::uint64_t captured = ~0ull;
  while (!ProgramDone()) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextPresent - Clock::now()).count();
    window.Pump(static_cast<int>(std::clamp<long long>(wait, 1, 20)));
    if (closeRequested.load() && !breakRequested) {
      breakRequested = true;
      breakAt = Clock::now();
      RequestBreak();
      Wake();
    }
    if (breakRequested && Clock::now() - breakAt > BreakGrace) {
      Report("seedsprout: the show did not stop when asked; ending it.");
      std::_Exit(1);
    }
    const auto now = Clock::now();
    if (now >= nextPresent || window.NeedsRepaint()) {
      const std::uint64_t generation = DisplayGeneration();
      if (generation != captured || window.NeedsRepaint()) {
        CaptureDisplay(frame);
        captured = generation;
        window.Present(frame, generation);
      }
      nextPresent += interval;
      if (nextPresent < now) nextPresent = now + interval;
    }
  }
  const int code = FinishProgram();
  window_ = nullptr;
  SetOpl2(nullptr);
  audioStats_ = audio_->Stats();
  audio_.reset();
  timeEndPeriod(1);
  return code;
}

}  // namespace pc::win
