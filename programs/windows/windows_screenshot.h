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
// file): first as a temporary file there, then given the name in one
// step. Returns the path, or "" with the reason in error.
std::string SaveScreenshot(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                           std::string& error);

// The window's screenshot key from StartScreenshots to FinishScreenshots:
// the frame handed to the one writer (platform/screenshot_writer.h), which
// saves it in ScreenshotFolder() and says where it went in one line on
// standard error, or why it did not (in a message box where there is no
// console); a press while the writer's queue is full is dropped, with one
// line for the lot.
void StartScreenshots();
void TakeScreenshot(const DisplayedFrame& frame, std::time_t when);
// Writes what is still queued, at the program's end.
void FinishScreenshots();

}  // namespace pc::win
