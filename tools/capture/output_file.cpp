#include "tools/capture/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace capture {

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (path == "-") {
    // Standard output, for a pipe into another program: written as it
    // goes, with nothing to rename.
    standardOutput_ = true;
    stream_ = stdout;
    return true;
  }
  temporary_ = path + ".partial-" + std::to_string(::getpid());
  stream_ = std::fopen(temporary_.c_str(), "wb");
  if (!stream_) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (!stream_ || failed_) return false;
  if (std::fwrite(data, 1, size, stream_) != size) failed_ = true;
  return !failed_;
}

bool OutputFile::Commit(std::string& error) {
  if (!stream_) {
    error = "cannot write " + path_;
    return false;
  }
  const bool flushed = std::fflush(stream_) == 0 && !failed_ && !std::ferror(stream_);
  const int savedErrno = errno;
  if (standardOutput_) {
    stream_ = nullptr;
    if (!flushed) error = "cannot write to standard output: " + std::string(std::strerror(savedErrno));
    return flushed;
  }
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!flushed || !closed) {
    error = "cannot write " + path_ + ": " + std::strerror(flushed ? errno : savedErrno);
    std::remove(temporary_.c_str());
    return false;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    std::remove(temporary_.c_str());
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (standardOutput_) {
    stream_ = nullptr;
    return;
  }
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace capture
