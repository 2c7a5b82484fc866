// The name every window gives its screenshots.
#pragma once

#include <ctime>
#include <string>

namespace pc {

// "seedsprout-YYYYMMDD-HHMMSS.png" in folder for the local time `when`;
// with "-2", "-3" ... before the extension for the second and later
// screenshot of the same second (attempt 1, 2 ...).
std::string ScreenshotName(const std::string& folder, std::time_t when, int attempt);

}  // namespace pc
