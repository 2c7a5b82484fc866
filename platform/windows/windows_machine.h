// A PC on the wall clock (platform/wall_clock_machine.h) on Windows: a
// Win32 window for the VGA (windows_window.h), the keyboard, real sound
// through WASAPI (windows_audio.h), and the wall clock's timer thread
// with the system's timer resolution raised to 1 ms while the show runs,
// so that its 20 ms periods and the main flow's waits end within a
// millisecond of their time.
//
// Threads, besides the wall clock's main flow and timer:
//   the process's main thread  - the window's messages and the presenter,
//                                which shows video memory through the DAC
//                                once per display refresh;
//   the sound's thread         - fills the device's buffer.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/live_options.h"
#include "platform/wall_clock_machine.h"
#include "platform/windows/windows_audio.h"

namespace pc::win {

class WindowsMachine final : public WallClockMachine {
 public:
  explicit WindowsMachine(LiveOptions options = {});
  ~WindowsMachine() override;

  // Opens the window and the sound, runs the program's entry procedure on
  // its own thread until it ends, and puts everything away. Returns the
  // program's exit code, or 1 with a message when no window opens.
  int Run(void (*entry)());

  // What the sound measured while its device was open, once Run is over.
  const LiveCardStats& AudioStats() const { return audioStats_; }

  // --- Machine -------------------------------------------------------------
  void WriteStdout(const char* text, std::size_t length) override;

 private:
  void MainFlowEnded() override;

  LiveOptions options_;
  DisplayedFrame shot_;  // the picture the screenshot key hands over
  std::unique_ptr<Audio> audio_;
  LiveCardStats audioStats_;
  void* window_ = nullptr;  // the Window while Run runs, for MainFlowEnded
};

}  // namespace pc::win
