// A PC on the wall clock (platform/wall_clock_machine.h) with an SDL2
// window for the VGA, real sound and the keyboard.
//
// Threads, besides the wall clock's main flow and timer:
//   the process's main thread  - SDL events and the presenter, which shows
//                                video memory through the DAC once per
//                                display refresh;
//   the audio device's thread  - see live_card.h.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/live/live_card.h"
#include "platform/live_options.h"
#include "platform/wall_clock_machine.h"

namespace pc {

class LiveMachine final : public WallClockMachine {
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
  void WriteStdout(const char* text, std::size_t length) override;

 private:
  void MainFlowEnded() override;
  void SaveScreenshot();
  // The steps of Run: the sound and the two threads of the show, the
  // presenter on this thread until the main flow ends, and the way back.
  void OpenSound();
  void StartShow(void (*entry)());
  int EndShow();
  class Presenter;

  LiveOptions options_;
  DisplayedFrame shot_;  // the picture the screenshot key hands over

  std::unique_ptr<LiveCard> audio_;
};

}  // namespace pc
