// A PC on the wall clock: what every machine with a real window and real
// sound shares, whatever shows the window (SDL2 on Linux, the Win32 API on
// Windows).
//
// Threads:
//   the main flow  - the program itself, started by StartProgram;
//   the timer      - ends each timer period on time and runs the timer
//                    interrupt, holding the interrupt lock (the main flow's
//                    CLI takes the same lock);
// besides the backend's own: its event loop and presenter, and the sound
// device's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/machine.h"

namespace pc {

class WallClockMachine : public Machine {
 public:
  WallClockMachine();
  ~WallClockMachine() override;

  // --- Machine -------------------------------------------------------------
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void Idle() override;
  void PaceFrame() override;
  void PaceFadeStep() override;
  Time Now() override;

 protected:
  using Clock = std::chrono::steady_clock;

  // Makes the machine active and starts the timer and the program's entry
  // procedure on its own thread.
  void StartProgram(void (*entry)());
  // True once the entry procedure has ended (returned or called Exit).
  bool ProgramDone() const { return mainFlowDone_.load(); }
  // Waits for the program's end, stops the timer and deactivates the
  // machine; returns the program's exit code.
  int FinishProgram();
  // Called on the main flow when the program has ended, for the backend's
  // event loop to notice.
  virtual void MainFlowEnded() {}
  // Wakes the main flow from Idle and the pacing calls (a keystroke came,
  // a break is pending).
  void Wake();

 private:
  Clock::time_point WallTime(Time t) const;
  // Sleeps until t or until a break is pending.
  void SleepUntil(Time t);
  void TimerThread();
  void MainFlowThread(void (*entry)());

  Clock::time_point start_;

  std::mutex interruptLock_;

  // Idle: the main flow sleeps here until something happens.
  std::mutex idleMutex_;
  std::condition_variable idleCv_;
  std::uint64_t idleEpoch_ = 0;
  std::uint64_t idleEpochSeen_ = 0;

  std::uint64_t retraceAtLastFlip_ = ~0ull;
  Time fadeDeadline_ = 0;

  std::thread timer_;
  std::atomic<bool> stopTimer_{false};

  std::thread mainFlow_;
  std::atomic<bool> mainFlowDone_{false};
  int exitCode_ = 0;
};

}  // namespace pc
