#include "programs/live/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "formats/png.h"

namespace pc {

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The whole of a small regular file; "" for anything else. Opened without
// waiting (a FIFO with no writer, a device), and only read when it is a
// regular file of a sensible size.
std::string ReadSmallFile(const std::string& path) {
  constexpr std::size_t Largest = 64 * 1024;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= Largest) {
    char buffer[4096];
    for (ssize_t n; text.size() <= Largest && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        text.clear();
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

bool IsNameStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Expands the variable at text[i] == '$' as the shell does ($NAME,
// ${NAME}), appending its value to out; false for any other expansion.
bool ExpandVariable(const std::string& text, std::size_t& i, std::string& out) {
  ++i;
  std::string name;
  if (i < text.size() && text[i] == '{') {
    const std::size_t end = text.find('}', i);
    if (end == std::string::npos) return false;
    name = text.substr(i + 1, end - i - 1);
    i = end + 1;
    if (name.empty() || !IsNameStart(name[0])) return false;
    for (char c : name) {
      if (!IsNameChar(c)) return false;
    }
  } else {
    if (i >= text.size() || !IsNameStart(text[i])) return false;
    while (i < text.size() && IsNameChar(text[i])) name.push_back(text[i++]);
  }
  if (const char* value = std::getenv(name.c_str())) out += value;
  return true;
}

// The value of an assignment's word starting at text[i], as the shell
// gives it (quotes removed, backslashes and variables worked out); stops
// at the end of the word. False for what only a shell could do.
bool ShellWord(const std::string& text, std::size_t& i, std::string& out) {
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == ';') return true;
    if (c == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) return false;
      out += text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '"') {
      for (++i;;) {
        if (i >= text.size()) return false;
        const char d = text[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < text.size() && std::strchr("$`\"\\\n", text[i + 1])) {
          if (text[i + 1] != '\n') out.push_back(text[i + 1]);
          i += 2;
        } else if (d == '$') {
          if (!ExpandVariable(text, i, out)) return false;
        } else if (d == '`') {
          return false;
        } else {
          out.push_back(d);
          ++i;
        }
      }
    } else if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      if (text[i + 1] != '\n') out.push_back(text[i + 1]);
      i += 2;
    } else if (c == '$') {
      if (!ExpandVariable(text, i, out)) return false;
    } else if (std::strchr("`|&<>(){}*?[~", c)) {
      return false;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return true;
}

}  // namespace

std::string PicturesFolderFromUserDirs(const std::string& text) {
  static const std::string key = "XDG_PICTURES_DIR=";
  std::string found;
  for (std::size_t line = 0; line < text.size();) {
    std::size_t i = text.find_first_not_of(" \t", line);
    if (i != std::string::npos && text.compare(i, key.size(), key) == 0) {
      // Every assignment to it counts and the last one decides; one that
      // cannot be worked out leaves it unknown.
      i += key.size();
      std::string value;
      const bool understood = ShellWord(text, i, value);
      const std::size_t rest = understood ? text.find_first_not_of(" \t", i) : std::string::npos;
      const bool alone = rest == std::string::npos || text[rest] == '\n' || text[rest] == '#';
      found = understood && alone ? value : "";
    }
    // A quoted value may go on over several lines: the next line starts
    // after it.
    const std::size_t end = text.find('\n', i == std::string::npos ? line : std::max(i, line));
    line = end == std::string::npos ? text.size() : end + 1;
  }
  return found;
}

std::string ScreenshotFolder() {
  // The variable itself first, as a desktop may set it; then the
  // desktop's own list of user folders.
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  if (pictures && *pictures) return IsFolder(pictures) ? pictures : "";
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
  const std::string listed = PicturesFolderFromUserDirs(ReadSmallFile(file));
  return !listed.empty() && listed[0] == '/' && IsFolder(listed) ? listed : "";
}

namespace {

// Gives the finished temporary file the name, unless a file has it:
// in one step where the file system can (renameat2), else as a second
// link and the temporary name removed. 0, or the errno.
int NameWithoutReplacing(const std::string& temporary, const std::string& path) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(temporary.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

}  // namespace

std::string SaveScreenshot(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                           std::string& error) {
  const formats::RgbImage image = formats::ScaleUp(formats::FrameToRgb(frame), 5, 6);
  static std::atomic<unsigned> counter{0};
  std::string temporary = folder;
  if (!temporary.empty() && temporary.back() != '/') temporary.push_back('/');
  temporary.append(".seedsprout-")
      .append(std::to_string(::getpid()))
      .append("-")
      .append(std::to_string(counter++))
      .append(".png.partial");
  const std::string first = ScreenshotName(folder, when, 1);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + first + ": " + std::strerror(errno);
    return "";
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    error = "cannot write " + first + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return "";
  }
  std::string pngError;
  const bool written = formats::WritePng(file, image, pngError);
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file) && ::fsync(fd) == 0;
  const int savedErrno = errno != 0 ? errno : EIO;
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    error = "cannot write " + first + ": " + (written ? std::strerror(savedErrno) : pngError);
    ::unlink(temporary.c_str());
    return "";
  }
  for (int attempt = 1; attempt < 100; ++attempt) {
    // A name that is taken is left alone: the next one is tried.
    const std::string path = ScreenshotName(folder, when, attempt);
    const int reason = NameWithoutReplacing(temporary, path);
    if (reason == EEXIST) continue;
    if (reason != 0) {
      error = "cannot write " + path + ": " + std::strerror(reason);
      ::unlink(temporary.c_str());
      return "";
    }
    return path;
  }
  ::unlink(temporary.c_str());
  error = "too many screenshots in one second";
  return "";
}

}  // namespace pc
