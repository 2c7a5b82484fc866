// The window's screenshots: the picture on the screen as a PNG at 4:3,
// 1600 x 1200 (each pixel of the 320 x 200 frame a 5 x 6 block), named
// with the local time.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "platform/machine.h"
#include "platform/screenshot_name.h"

namespace pc {

// The folder screenshots go to: the pictures folder, as $XDG_PICTURES_DIR
// or else the XDG_PICTURES_DIR line of user-dirs.dirs (in
// $XDG_CONFIG_HOME, by default ~/.config) names it, when it exists;
// otherwise the current one (""). The list is read as the shell that
// sources it would (the last line wins, variables expanded as in the
// shell) and only when it is a regular file: a FIFO or a device there is
// never waited on.
std::string ScreenshotFolder();

// The value of XDG_PICTURES_DIR after a shell ran the text of a
// user-dirs.dirs (with the variables of this process' environment); "" when
// no line sets it or the last one that does says what only a shell could
// work out (a command, a pattern).
std::string PicturesFolderFromUserDirs(const std::string& text);

// Writes the frame under a new name in folder (never over an existing
// file): first as a temporary file there, then given the name in one
// step, so that a screenshot's name never shows an unfinished picture.
// Returns the path, or "" with the reason in error.
std::string SaveScreenshot(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                           std::string& error);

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

  // `folder` finds the folder (ScreenshotFolder, unless a test says).
  explicit ScreenshotWriter(Say say, FindFolder folder = ScreenshotFolder);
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
