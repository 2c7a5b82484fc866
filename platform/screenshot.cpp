#include "platform/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/capture/image.h"

namespace pc {

std::string ScreenshotFolder() {
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  struct stat info {};
  if (pictures && *pictures && ::stat(pictures, &info) == 0 && S_ISDIR(info.st_mode)) return pictures;
  return "";
}

std::string ScreenshotName(const std::string& folder, std::time_t when, int attempt) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append("seedsprout-").append(stamp);
  if (attempt > 1) path.append("-").append(std::to_string(attempt));
  path.append(".png");
  return path;
}

std::string SaveScreenshot(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                           std::string& error) {
  const capture::RgbImage image = capture::ScaleUp(capture::FrameToRgb(frame), 5, 6);
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string path = ScreenshotName(folder, when, attempt);
    // A name that is taken is left alone: the next one is tried.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return "";
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return "";
    }
    std::string pngError;
    const bool written = capture::WritePng(file, image, pngError);
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed) {
      error = "cannot write " + path + ": " + (written ? std::strerror(savedErrno) : pngError);
      ::unlink(path.c_str());
      return "";
    }
    return path;
  }
  error = "too many screenshots in one second";
  return "";
}

}  // namespace pc
