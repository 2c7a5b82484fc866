// The window's screenshots: the picture on the screen as a PNG at 4:3,
// 1600 x 1200 (each pixel of the 320 x 200 frame a 5 x 6 block), named
// with the local time.
#pragma once

#include <ctime>
#include <string>

#include "platform/machine.h"
#include "platform/screenshot_name.h"

namespace pc {

// The folder screenshots go to: the pictures folder, as $XDG_PICTURES_DIR
// or else the XDG_PICTURES_DIR line of user-dirs.dirs (in
// $XDG_CONFIG_HOME, by default ~/.config) names it, when it exists;
// otherwise the current one ("").
std::string ScreenshotFolder();

// Writes the frame under a new name in folder (never over an existing
// file). Returns the path, or "" with the reason in error.
std::string SaveScreenshot(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                           std::string& error);

// The window's screenshot key: the frame saved in ScreenshotFolder(), and
// on standard error where it went or why it did not.
void SaveScreenshotInPictures(const DisplayedFrame& frame, std::time_t when);

}  // namespace pc
