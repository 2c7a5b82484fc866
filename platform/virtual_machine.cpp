#include "platform/virtual_machine.h"

#include <algorithm>

namespace pc {

VirtualMachine::VirtualMachine() : nextTimerEnd_(TimerPeriod(TimerDivisor())) {}

int VirtualMachine::Run(void (*entry)()) {
  Machine* previous = Active();
  Activate(this);
  int code = 0;
  try {
    entry();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (...) {
    Activate(previous);
    throw;
  }
  Activate(previous);
  return code;
}

Time VirtualMachine::NextEventTime() const {
  // Events: the end of the timer period, the start of a retrace and its end.
  Time next = nextTimerEnd_;
  const Time retraceStart = nextRetrace_;
  const Time retraceEnd = nextRetrace_ - RetracePeriod + RetraceActive;
  if (retraceEnd > now_) next = std::min(next, retraceEnd);
  return std::min(next, retraceStart);
}

void VirtualMachine::RunEventsAt(Time t) {
  now_ = t;
  if (now_ > timeLimit) throw ProgramHung{now_};
  if (nextTimerEnd_ == t) TimerPeriodEnds();
  if (nextRetrace_ == t) RetraceBegins();
  // The end of a retrace only changes what the status port reads.
}

void VirtualMachine::TimerPeriodEnds() {
  nextTimerEnd_ += TimerPeriod(TimerDivisor());
  if (interruptsDisabled_) {
    // Held by the controller until the CPU takes interrupts again.
    timerPending_ = true;
    return;
  }
  RaiseTimerInterrupt();
  if (onTimerInterrupt) onTimerInterrupt();
}

void VirtualMachine::RetraceBegins() {
  ++retracesBegun_;
  nextRetrace_ += RetracePeriod;
  if (VideoMode() == GraphicsMode) {
    ++displayedFrames_;
    if (onDisplayedFrame) {
      CaptureDisplay(frame_);
      onDisplayedFrame(frame_);
    }
  }
}

void VirtualMachine::Step() { RunEventsAt(NextEventTime()); }

void VirtualMachine::AdvanceTo(Time t) {
  while (NextEventTime() <= t) Step();
  now_ = std::max(now_, t);
}

void VirtualMachine::DisableInterrupts() { interruptsDisabled_ = true; }

void VirtualMachine::EnableInterrupts() {
  interruptsDisabled_ = false;
  if (timerPending_) {
    timerPending_ = false;
    RaiseTimerInterrupt();
    if (onTimerInterrupt) onTimerInterrupt();
  }
}

void VirtualMachine::WriteStdout(const char* text, std::size_t length) { stdout_.append(text, length); }

void VirtualMachine::Idle() {
  DeliverPendingBreak();
  Step();
}

void VirtualMachine::PaceFrame() {
  DeliverPendingBreak();
  while (retracesBegun_ == retraceAtLastFlip_) Step();
  retraceAtLastFlip_ = retracesBegun_;
}

void VirtualMachine::PaceFadeStep() {
  DeliverPendingBreak();
  if (onFadeStep) onFadeStep();
  AdvanceTo(now_ + FadeStepTime);
}

void VirtualMachine::MarkStep(const char* name) {
  if (onStep) onStep(name);
}

void* VirtualMachine::GetMem(std::size_t size) {
  void* block = Machine::GetMem(size);
  if (onGetMem) onGetMem(block, size);
  return block;
}

void VirtualMachine::FreeMem(void* block, std::size_t size) {
  Machine::FreeMem(block, size);
  if (onFreeMem) onFreeMem(block, size);
}

void VirtualMachine::SetVideoMode(std::uint8_t mode) {
  Machine::SetVideoMode(mode);
  if (onSetVideoMode) onSetVideoMode(mode);
}

}  // namespace pc
