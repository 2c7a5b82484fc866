// The windows' screenshot key: the pictures handed over, written one
// after another on a thread of the writer's own, each program with its
// own folder and files (programs/live/screenshot.h, programs/windows/).
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "platform/machine.h"

namespace pc {

// Writes screenshots one after another on a thread of its own, so that
// the window never waits for a disk, and finds the folder once, on that
// thread, as it starts. Holds at most QueueLength pictures still to
// write: a press beyond them is dropped, with one line for all that are
// dropped until everything queued is written. Each outcome is one line to
// `say`, in the order of the presses.
class ScreenshotWriter {
 public:
  static constexpr std::size_t QueueLength = 4;
  using Say = void (*)(const std::string& line);
  using FindFolder = std::string (*)();
  // Writes the frame under a new name in the folder, never over a file;
  // the path, or "" with the reason in error.
  using Save = std::string (*)(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                               std::string& error);

  // `folder` finds the folder, `save` writes a picture there (each
  // program's own, for its system's files).
  ScreenshotWriter(Say say, FindFolder folder, Save save);
  // Writes what is queued, waiting for that at most GraceSeconds; a writer
  // held up longer (a file system that no longer answers) is left to
  // finish on its own.
  ~ScreenshotWriter();
  ScreenshotWriter(const ScreenshotWriter&) = delete;
  ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

  // Queues the frame shown at `when`; false when it was dropped.
  bool Submit(std::unique_ptr<DisplayedFrame> frame, std::time_t when);

  static constexpr int GraceSeconds = 5;

 private:
  struct State;
  State* state_;  // the thread's too: the last of the two to be done with it deletes it
  std::thread thread_;
};

}  // namespace pc
