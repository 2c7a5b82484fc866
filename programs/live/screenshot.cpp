#include "programs/live/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/png.h"

namespace pc {

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XDG_PICTURES_DIR as the desktop's user-dirs.dirs names it:
//   XDG_PICTURES_DIR="$HOME/Pictures"
// (a path in quotes, absolute or starting with $HOME/); "" when not given.
std::string PicturesFromUserDirs() {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file;
  if (config && *config == '/') {
    file = std::string(config) + "/user-dirs.dirs";
  } else if (home && *home) {
    file = std::string(home) + "/.config/user-dirs.dirs";
  } else {
    return "";
  }
  // Read with the C library's streams: the live program carries no C++
  // file streams (the 64 KB release counts every byte).
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return "";
  const std::string key = "XDG_PICTURES_DIR=\"";
  std::string found;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  for (ssize_t length; (length = ::getline(&buffer, &capacity, in)) >= 0;) {
    std::string line(buffer, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.rfind(key, 0) != 0) continue;
    const std::size_t end = line.find('"', key.size());
    if (end == std::string::npos) break;
    std::string path = line.substr(key.size(), end - key.size());
    if (path.rfind("$HOME", 0) == 0) {
      if (!home || !*home) break;
      path = std::string(home) + path.substr(5);
    }
    if (!path.empty() && path[0] == '/') found = path;
    break;
  }
  std::free(buffer);
  std::fclose(in);
  return found;
}

}  // namespace

std::string ScreenshotFolder() {
  // The variable itself first, as a desktop may set it; then the
  // desktop's own list of user folders.
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  if (pictures && *pictures) return IsFolder(pictures) ? pictures : "";
  const std::string listed = PicturesFromUserDirs();
  return IsFolder(listed) ? listed : "";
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

void SaveScreenshotInPictures(const DisplayedFrame& frame, std::time_t when) {
  std::string error;
  const std::string path = SaveScreenshot(frame, ScreenshotFolder(), when, error);
  if (path.empty()) {
    std::fprintf(stderr, "seedsprout: no screenshot: %s\n", error.c_str());
  } else {
    std::fprintf(stderr, "seedsprout: screenshot saved as %s\n", path.c_str());
  }
}

}  // namespace pc
