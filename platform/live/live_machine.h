// A PC on the wall clock: an SDL2 window for the VGA, real sound, the
// keyboard, and a timer thread for the interval timer.
//
// Threads:
//   the process's main thread  - SDL events and the presenter, which shows
//                                video memory through the DAC once per
//                                display refresh;
//   the main flow              - the program itself;
//   the timer                  - ends each timer period on time and runs
//                                the timer interrupt, holding the
//                                interrupt lock (the main flow's CLI takes
//                                the same lock);
//   the audio device's thread  - see live_card.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/live/live_card.h"
#include "platform/machine.h"

namespace pc {

// The host's own settings: the window and the sound device. The program
// inside never sees them.
struct LiveOptions {
  bool fullscreen = false;
  int scale = 0;            // the window in multiples of 320 x 240; 0: to suit the desktop
  std::string audioDevice;  // empty: the system's default
  int volume = 100;         // percent
  bool mute = false;        // no sound device at all; the show keeps its timing
  // The screenshot key's action, called on the window's thread the moment
  // the key is pressed, with the picture on the screen and the time; it
  // returns at once (the program writes the picture on a thread of its
  // own). None when null.
  void (*screenshot)(const DisplayedFrame& frame, std::time_t when) = nullptr;
};

class LiveMachine final : public Machine {
 public:
  explicit LiveMachine(LiveOptions options = {});
  ~LiveMachine() override;

  // Opens the window and the sound, runs the program's entry procedure on
  // its own thread until it ends, and puts everything away. Returns the
  // program's exit code, or 1 with a message when there is no display.
  int Run(void (*entry)());

  // Readies the process for a show, first thing in main: a closed standard
  // descriptor gets /dev/null (so that no display connection takes it and
  // "Kiitos!" cannot land in one), and SIGINT, SIGTERM, SIGHUP and SIGQUIT
  // from then on end the show the way closing the window does, through
  // the program's break handler; SIGPIPE is ignored (a closed pipe on
  // standard output only loses the text), and so is SIGXFSZ (a file
  // beyond the file-size limit, a screenshot, fails to be written instead
  // of ending the show).
  static void PrepareProcess();

  // --- Machine -------------------------------------------------------------
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void WriteStdout(const char* text, std::size_t length) override;
  void Idle() override;
  void PaceFrame() override;
  void PaceFadeStep() override;
  Time Now() override;

 private:
  using Clock = std::chrono::steady_clock;

  Clock::time_point WallTime(Time t) const;
  // Sleeps until t or until a break is pending.
  void SleepUntil(Time t);
  void Wake();
  void TimerThread();
  void MainFlowThread(void (*entry)());

  void SaveScreenshot();
  // The steps of Run: the sound and the two threads of the show, the
  // presenter on this thread until the main flow ends, and the way back.
  void OpenSound();
  void StartShow(void (*entry)());
  int EndShow();
  class Presenter;

  LiveOptions options_;
  Clock::time_point start_;
  DisplayedFrame shot_;  // the picture the screenshot key hands over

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

  std::unique_ptr<LiveCard> audio_;
};

}  // namespace pc
