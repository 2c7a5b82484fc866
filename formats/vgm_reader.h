// Reading a VGM file's YM3812 stream as it goes, in bounded memory
// whatever the file's length. The one reader of the command stream: a
// whole file in memory (ParseVgm) and a file read through zlib (VgmFile,
// plain or gzip-compressed of any number of members, which oplrender scans
// twice: once to check all of it and find its length before anything is
// written, once to render it) go through the same ScanVgm, so both take
// the same files, with the same reasons for the others, and give the same
// writes at the same samples.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct gzFile_s* gzFile;

namespace formats {

// Where a VGM file's bytes come from, in order from the first.
class VgmInput {
 public:
  virtual ~VgmInput() = default;
  // Back to the first byte.
  virtual bool Rewind(std::string& error) = 0;
  // Up to size bytes; 0 at the end, -1 on a read error (the reason in error).
  virtual long Read(std::uint8_t* data, std::size_t size, std::string& error) = 0;
};

// A regular file, read through zlib.
class VgmFile : public VgmInput {
 public:
  VgmFile() = default;
  ~VgmFile() override;
  VgmFile(const VgmFile&) = delete;
  VgmFile& operator=(const VgmFile&) = delete;

  // A regular file (it may be read twice); false with a one-line reason.
  bool Open(const std::string& path, std::string& error);
  // An open descriptor of a regular file, which the source then owns.
  bool Adopt(int fd, std::string& error);
  bool Rewind(std::string& error) override;
  long Read(std::uint8_t* data, std::size_t size, std::string& error) override;

 private:
  gzFile gz_ = nullptr;
};

// Bytes in memory, already uncompressed; they must outlive the input.
class VgmMemory : public VgmInput {
 public:
  explicit VgmMemory(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool Rewind(std::string&) override {
    at_ = 0;
    return true;
  }
  long Read(std::uint8_t* data, std::size_t size, std::string& error) override;

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

// What a file says of its YM3812 stream, and what reading it found.
struct VgmHeader {
  std::uint32_t version = 0;
  std::uint32_t clock = 0;          // YM3812 clock in Hz
  std::uint64_t headerSamples = 0;  // the header's total sample count
  std::uint64_t streamSamples = 0;  // the waits of the stream added up
};

struct VgmInfo : VgmHeader {
  std::uint64_t writes = 0;  // YM3812 writes
};

using WriteHandler = std::function<void(std::uint64_t sample, std::uint8_t reg, std::uint8_t value)>;

// One pass over the input from its first byte: each YM3812 write to
// onWrite (if given) at its sample. False with a one-line reason for
// anything that is not a complete VGM file with a YM3812 in it.
bool ScanVgm(VgmInput& input, const WriteHandler& onWrite, VgmInfo& info, std::string& error);

}  // namespace formats
