// Reading a VGM file's YM3812 stream as it goes, in bounded memory
// whatever the file's length: the file is read through zlib, so a plain
// file and a gzip-compressed one (of any number of members) read alike,
// and is scanned twice, once to check all of it and find its length
// before anything is written, once to render it.
//
// It takes exactly the files opl2::ParseVgm takes, with the same reasons
// for the others, and gives the same writes at the same samples.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct gzFile_s* gzFile;

namespace oplrender {

class VgmSource {
 public:
  VgmSource() = default;
  ~VgmSource();
  VgmSource(const VgmSource&) = delete;
  VgmSource& operator=(const VgmSource&) = delete;

  // A regular file (it is read twice); false with a one-line reason.
  bool Open(const std::string& path, std::string& error);
  // An open descriptor of a regular file, which the source then owns.
  bool Adopt(int fd, std::string& error);
  // Back to the first byte.
  bool Rewind(std::string& error);
  // Up to size bytes; 0 at the end, -1 on a read error (the reason in error).
  long Read(std::uint8_t* data, std::size_t size, std::string& error);

 private:
  gzFile gz_ = nullptr;
};

struct VgmInfo {
  std::uint32_t version = 0;
  std::uint32_t clock = 0;          // YM3812 clock in Hz
  std::uint64_t headerSamples = 0;  // the header's total sample count
  std::uint64_t streamSamples = 0;  // the waits of the stream added up
  std::uint64_t writes = 0;         // YM3812 writes
};

using WriteHandler = std::function<void(std::uint64_t sample, std::uint8_t reg, std::uint8_t value)>;

// One pass over the source from its first byte: each YM3812 write to
// onWrite (if given) at its sample. False with a one-line reason for
// anything that is not a complete VGM file with a YM3812 in it.
bool ScanVgm(VgmSource& source, const WriteHandler& onWrite, VgmInfo& info, std::string& error);

}  // namespace oplrender
