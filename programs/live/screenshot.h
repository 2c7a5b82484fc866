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
#include "platform/screenshot_writer.h"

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

}  // namespace pc
