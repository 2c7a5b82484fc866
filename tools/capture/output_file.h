// A file that only appears under its name once it is complete.
//
// Everything is written to a temporary file beside the target; Commit
// renames it into place, and a file that is never committed is removed, so
// an interrupted or failed capture never leaves a half-written file behind
// that looks finished. "-" is standard output, written as it goes.
#pragma once

#include <cstdio>
#include <string>

namespace capture {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file. False (and error set) when the target's
  // directory cannot be written.
  bool Open(const std::string& path, std::string& error);
  std::FILE* Stream() { return stream_; }
  bool Write(const void* data, std::size_t size);
  // Flushes, closes and renames into place.
  bool Commit(std::string& error);
  // Removes the temporary file.
  void Discard();
  const std::string& Path() const { return path_; }

 private:
  std::string path_, temporary_;
  std::FILE* stream_ = nullptr;
  bool failed_ = false;
  bool standardOutput_ = false;
};

}  // namespace capture
