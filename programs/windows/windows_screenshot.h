// The Windows window's screenshots: as the live window's, a PNG at 4:3,
// 1600 x 1200 (each pixel of the 320 x 200 frame a 5 x 6 block), named
// with the local time, in the user's Pictures folder.
#pragma once

#include <ctime>
#include <string>

#include "platform/machine.h"

namespace pc::win {

// The user's Pictures folder (the known folder FOLDERID_Pictures), or ""
// (the current folder) where there is none.
std::string ScreenshotFolder();

// Writes the frame under a new name in folder (never over an existing
// file). Returns the path, or "" with the reason in error.
std::string SaveScreenshot(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                           std::string& error);

// The frame saved in ScreenshotFolder(), and where it went or why it did
// not in one line (on standard error, or a message box for a failure where
// there is none).
void SaveScreenshotInPictures(const DisplayedFrame& frame, std::time_t when);

// The window's screenshot key: the frame saved as above on a thread of its
// own, so that it returns at once.
void TakeScreenshot(const DisplayedFrame& frame, std::time_t when);
// Waits for the screenshots under way, at the program's end.
void FinishScreenshots();

}  // namespace pc::win
