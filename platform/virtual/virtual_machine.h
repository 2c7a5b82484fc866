// A PC in simulated time.
//
// Nothing runs on its own: time stands still while the program computes
// and moves only when the program waits (Idle, PaceFrame, PaceFadeStep).
// Then it advances to the next event of the machine: the end of a timer
// period, which runs the timer interrupt, or the start or end of a
// vertical retrace, where the display shows a frame. Everything happens on
// the calling thread, in the same order on every run, so a capture of the
// show is the same bit for bit every time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/machine.h"

namespace pc {

class VirtualMachine final : public Machine {
 public:
  VirtualMachine();

  // Runs a program's entry procedure on this machine until it ends through
  // Exit (or returns, which counts as exit code 0). Returns the exit code.
  int Run(void (*entry)());

  // --- Hooks for the host, all optional ------------------------------------
  // After every run of the timer interrupt.
  std::function<void()> onTimerInterrupt;
  // At the start of every vertical retrace while the graphics mode is set:
  // the frame the display shows during the refresh that begins.
  std::function<void(const DisplayedFrame&)> onDisplayedFrame;
  // When the main flow announces a step of its scene sequence.
  std::function<void(const char*)> onStep;
  // At every step of a palette fade, before its time passes.
  std::function<void()> onFadeStep;
  // After a heap block was allocated or freed, and after a mode switch.
  std::function<void(void*block, std::size_t size)> onGetMem, onFreeMem;
  std::function<void(std::uint8_t mode)> onSetVideoMode;
  // Simulated time after which Run gives up (the program hangs).
  Time timeLimit = FromSeconds(3600);

  const std::string& Stdout() const { return stdout_; }
  std::uint64_t DisplayedFrames() const { return displayedFrames_; }
  std::uint64_t RetracesBegun() const { return retracesBegun_; }

  // Advances simulated time to t, running every event on the way.
  void AdvanceTo(Time t);
  // Advances to the next event and runs it.
  void Step();

  // --- Machine -------------------------------------------------------------
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void WriteStdout(const char* text, std::size_t length) override;
  void Idle() override;
  void PaceFrame() override;
  void PaceFadeStep() override;
  void MarkStep(const char* name) override;
  void* GetMem(std::size_t size) override;
  void FreeMem(void* block, std::size_t size) override;
  void SetVideoMode(std::uint8_t mode) override;
  Time Now() override { return now_; }

 private:
  Time NextEventTime() const;
  void RunEventsAt(Time t);
  void TimerPeriodEnds();
  void RetraceBegins();

  Time now_ = 0;
  Time nextTimerEnd_;
  Time nextRetrace_ = RetracePeriod;  // start of the next retrace
  bool interruptsDisabled_ = false;
  bool timerPending_ = false;
  std::uint64_t retracesBegun_ = 0;
  std::uint64_t retraceAtLastFlip_ = ~0ull;
  std::uint64_t displayedFrames_ = 0;
  std::string stdout_;
  DisplayedFrame frame_;
};

// Thrown by a virtual machine whose program runs past its time limit.
struct ProgramHung {
  Time at;
};

}  // namespace pc
