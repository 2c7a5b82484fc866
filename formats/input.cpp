#include "formats/input.h"

#include "formats/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace output {

int OpenForReading(const std::string& path) {
  return AboveStandardDescriptors(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool ReadInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& data, std::string& error) {
  data.clear();
  const int fd = OpenForReading(path);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  std::uint8_t block[65536];
  while (true) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > limit) {
      error = "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes";
      ::close(fd);
      return false;
    }
    data.insert(data.end(), block, block + n);
  }
  ::close(fd);
  return true;
}

}  // namespace output
