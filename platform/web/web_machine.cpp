#include "platform/web/web_machine.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "platform/web/web_page.h"

namespace pc {

namespace {

// Wakes a waiting flow a little after an edge, so that what it looks at
// has changed when it looks.
constexpr Time EdgeMargin = TimeUnitsPerSecond / 20000;  // 50 us
// The program gives the thread back at least this often, even when it
// never has to wait (a frame that takes longer than a refresh).
constexpr double LongestRunMs = 12.0;
// A stretch of computation after which missed timer periods are dropped.
constexpr Time StallLimit = TimeUnitsPerSecond / 10;

double MsOf(Time t) { return static_cast<double>(t) * 1000.0 / static_cast<double>(TimeUnitsPerSecond); }

}  // namespace

WebMachine::WebMachine() : nextTimerEnd_(TimerPeriod(TimerDivisor())) {}

Time WebMachine::Clock() const {
  const double ms = emscripten_get_now() - startMs_;
  return static_cast<Time>(ms * static_cast<double>(TimeUnitsPerSecond) / 1000.0);
}

Time WebMachine::Now() { return interruptTime_ >= 0 ? interruptTime_ : Clock(); }

Time WebMachine::ServicedUntil() { return std::min(Clock(), nextTimerEnd_); }

int WebMachine::Run(void (*entry)()) {
  Machine* previous = Active();
  Activate(this);
  startMs_ = emscripten_get_now();
  resumedMs_ = startMs_;
  fadeDeadline_ = 0;
  SetOpl2(&sound_);
  int code = 0;
  try {
    entry();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  SetOpl2(nullptr);
  Activate(previous);
  return code;
}

void WebMachine::Key(std::uint16_t keystroke) {
  PushKeystroke(keystroke);
  event_ = true;
}

void WebMachine::Break() {
  RequestBreak();
  event_ = true;
}

// --- Interrupts and the timer --------------------------------------------------

void WebMachine::DisableInterrupts() { interruptsDisabled_ = true; }

void WebMachine::EnableInterrupts() {
  // Inside the handler the flag belongs to the interrupt, which gives it
  // back when the handler returns.
  if (inInterrupt_) return;
  interruptsDisabled_ = false;
  RunDueInterrupts();
}

void WebMachine::RunDueInterrupts() {
  if (inInterrupt_ || interruptsDisabled_) return;
  const Time now = Clock();
  if (now - nextTimerEnd_ > StallLimit) {
    const Time period = TimerPeriod(TimerDivisor());
    const Time missed = (now - nextTimerEnd_) / period;
    periodsDropped_ += static_cast<std::uint64_t>(missed);
    nextTimerEnd_ += missed * period;
  }
  while (nextTimerEnd_ <= now && !interruptsDisabled_) {
    // The divisor in the latch now is the one the next period counts.
    const Time due = nextTimerEnd_;
    nextTimerEnd_ += TimerPeriod(TimerDivisor());
    inInterrupt_ = true;
    interruptsDisabled_ = true;
    interruptTime_ = due;
    RaiseTimerInterrupt();
    interruptTime_ = -1;
    interruptsDisabled_ = false;
    inInterrupt_ = false;
    event_ = true;
  }
}

// --- Waiting ---------------------------------------------------------------------

void WebMachine::Suspend(Time t) {
  const double now = emscripten_get_now();
  longestStretchMs_ = std::max(longestStretchMs_, now - resumedMs_);
  const double target = startMs_ + MsOf(t);
  page::SuspendUntil(target);
  resumedMs_ = emscripten_get_now();
  if (target > now) {
    ++wakes_;
    const double late = resumedMs_ - target;
    latestWakeMs_ = std::max(latestWakeMs_, late);
    if (late > 1.0) ++wakesLate_;
  }
}

void WebMachine::WaitUntil(Time t, bool untilEvent) {
  for (;;) {
    RunDueInterrupts();
    DeliverPendingBreak();
    if (untilEvent && event_) break;
    const Time now = Clock();
    if (now >= t) break;
    Suspend(interruptsDisabled_ ? t : std::min(t, nextTimerEnd_));
  }
  if (emscripten_get_now() - resumedMs_ > LongestRunMs) Suspend(0);
}

void WebMachine::Idle() {
  DeliverPendingBreak();
  event_ = false;
  const Time now = Clock();
  // The next edge of the retrace signal, for loops that watch it.
  const Time phase = now % RetracePeriod;
  const Time edge = now - phase + (phase < RetraceActive ? RetraceActive : RetracePeriod) + EdgeMargin;
  WaitUntil(edge, true);
  if (phase >= RetraceActive && Clock() >= edge - EdgeMargin + RetraceActive) ++retraceWakesLate_;
  DeliverPendingBreak();
}

std::uint8_t WebMachine::InputStatus() { return retrace_.Read(Now()) ? VerticalRetraceBit : 0x00; }

void WebMachine::PaceFrame() {
  DeliverPendingBreak();
  std::uint64_t retrace = static_cast<std::uint64_t>(Clock() / RetracePeriod);
  if (retrace == retraceAtLastFlip_) {
    ++retrace;
    WaitUntil(static_cast<Time>(retrace) * RetracePeriod + EdgeMargin, false);
  } else {
    WaitUntil(0, false);
  }
  retraceAtLastFlip_ = retrace;
}

void WebMachine::PaceFadeStep() {
  DeliverPendingBreak();
  // Steps follow one another at exact intervals, so that a long fade does
  // not stretch by the waits' small overshoots.
  const Time now = Clock();
  fadeDeadline_ = (now - fadeDeadline_ < FadeStepTime ? fadeDeadline_ : now) + FadeStepTime;
  WaitUntil(fadeDeadline_, false);
}

// --- The rest ----------------------------------------------------------------------

void WebMachine::WriteStdout(const char* text, std::size_t length) {
  stdout_.append(text, length);
  page::Stdout(text, length);
}

void WebMachine::MarkStep(const char* name) { page::Step(name); }

}  // namespace pc
