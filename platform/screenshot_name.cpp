/*
 * Builds a path from the folder, the local time and the attempt number; whether the file already
 * exists is not checked here.
 */
#include "platform/screenshot_name.h"

namespace pc {

std::string ScreenshotName(const std::string& folder, std::time_t when, int attempt) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string path = folder;
  // An empty folder gets no slash, which keeps the name relative.
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append("seedsprout-").append(stamp);
  if (attempt > 1) path.append("-").append(std::to_string(attempt));
  path.append(".png");
  return path;
}

}  // namespace pc
