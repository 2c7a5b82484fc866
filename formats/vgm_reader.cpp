#include "formats/vgm_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/input.h"
#include "formats/vgm.h"

namespace formats {

VgmFile::~VgmFile() {
  if (gz_) gzclose(gz_);
}

bool VgmFile::Open(const std::string& path, std::string& error) {
  const int fd = output::OpenForReading(path);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!Adopt(fd, error)) {
    error = "cannot read " + path + ": " + error;
    return false;
  }
  return true;
}

bool VgmFile::Adopt(int fd, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file (it is read twice)";
    ::close(fd);
    return false;
  }
  if (gz_) gzclose(gz_);
  gz_ = gzdopen(fd, "rb");
  if (!gz_) {
    ::close(fd);
    error = "out of memory";
    return false;
  }
  gzbuffer(gz_, 1 << 17);
  return true;
}

bool VgmFile::Rewind(std::string& error) {
  if (!gz_ || gzrewind(gz_) != 0) {
    error = "cannot go back to the start of the file";
    return false;
  }
  return true;
}

long VgmFile::Read(std::uint8_t* data, std::size_t size, std::string& error) {
  const int n = gzread(gz_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
  if (n > 0) return n;
  int code = 0;
  gzerror(gz_, &code);
  // zlib reports compressed data that stops short only as an error beside
  // the end of the data.
  if (n == 0 && code != Z_BUF_ERROR) return 0;
  error = code == Z_ERRNO       ? std::string(std::strerror(errno))
          : code == Z_BUF_ERROR ? "compressed data is truncated"
          : code == Z_MEM_ERROR ? "out of memory"
                                : "compressed data is damaged";
  return -1;
}

long VgmMemory::Read(std::uint8_t* data, std::size_t size, std::string&) {
  const std::size_t n = std::min(size, bytes_.size() - at_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, data);
  at_ += n;
  return static_cast<long>(n);
}

namespace {

// The input's bytes one at a time, with the offset of the next one.
class Bytes {
 public:
  explicit Bytes(VgmInput& source) : source_(source), buffer_(1 << 16) {}

  // False at the end of the data (error stays empty) or on a read error.
  bool Next(std::uint8_t& byte, std::string& error) {
    if (at_ == filled_ && !Fill(error)) return false;
    byte = buffer_[at_++];
    ++offset_;
    return true;
  }
  // Skips n bytes; false when the data ends first.
  bool Skip(std::uint64_t n, std::string& error) {
    while (n > 0) {
      if (at_ == filled_ && !Fill(error)) return false;
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, filled_ - at_));
      at_ += step;
      offset_ += step;
      n -= step;
    }
    return true;
  }
  std::uint64_t Offset() const { return offset_; }

 private:
  bool Fill(std::string& error) {
    if (ended_) return false;
    const long n = source_.Read(buffer_.data(), buffer_.size(), error);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    at_ = 0;
    filled_ = static_cast<std::size_t>(n);
    return true;
  }

  VgmInput& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0, filled_ = 0;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
};

std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Where the commands lie: from dataStart up to end (or the file's end, if
// sooner).
struct VgmExtent {
  std::uint64_t dataStart = 0x40, end = 0;
};

// The header's fields, and the input left at the first command.
bool ReadHeader(VgmInput& input, Bytes& bytes, VgmInfo& info, VgmExtent& extent, std::string& error) {
  // The header fields used lie in the first 54h bytes.
  std::uint8_t head[0x54] = {};
  std::size_t have = 0;
  {
    Bytes first(input);
    std::uint8_t b = 0;
    while (have < sizeof head && first.Next(b, error)) head[have++] = b;
    if (!error.empty()) return false;
  }
  if (have < 4 || std::memcmp(head, "Vgm ", 4) != 0) {
    error = "not a VGM file (no 'Vgm ' signature)";
    return false;
  }
  if (have < 0x40) {
    error = "truncated VGM header";
    return false;
  }
  info.version = Get32(head + 0x08);
  info.headerSamples = Get32(head + 0x18);
  extent.end = static_cast<std::uint64_t>(Get32(head + 0x04)) + 4;
  if (info.version >= 0x150 && Get32(head + 0x34) != 0)
    extent.dataStart = 0x34 + static_cast<std::uint64_t>(Get32(head + 0x34));

  if (!input.Rewind(error)) return false;
  if (!bytes.Skip(extent.dataStart, error)) {
    if (error.empty()) error = "data offset points past the end of the file";
    return false;
  }
  // Header fields that lie in the data area do not exist (read as 0).
  if (info.version >= 0x151 && extent.dataStart >= 0x54) info.clock = Get32(head + 0x50) & 0x3FFFFFFF;
  if (info.clock == 0) {
    error = "the file has no YM3812 stream";
    return false;
  }
  error = CheckYm3812Clock(info.clock);
  return error.empty();
}

// The commands up to the end of the data, then the rest of the input.
bool ScanCommands(Bytes& bytes, std::uint64_t end, const WriteHandler& onWrite, VgmInfo& info, std::string& error) {
  std::uint64_t at = 0;
  std::uint8_t operand[12];
  const auto runsPast = [&](std::uint64_t p) {
    if (error.empty()) error = "truncated VGM data: command at offset " + std::to_string(p) + " runs past the end";
    return false;
  };
  // The command at offset p and its n operand bytes, which must lie
  // before the end.
  const auto need = [&](std::uint64_t p, std::size_t n) {
    bool ok = p + 1 + n <= end;
    for (std::size_t i = 0; ok && i < n; ++i) ok = bytes.Next(operand[i], error);
    return ok || runsPast(p);
  };
  while (true) {
    const std::uint64_t p = bytes.Offset();
    std::uint8_t c = 0;
    if (p >= end || !bytes.Next(c, error)) {
      if (error.empty()) error = "truncated VGM data: no end-of-data command";
      return false;
    }
    if (c == 0x66) break;
    if (c == 0x5A) {
      if (!need(p, 2)) return false;
      ++info.writes;
      if (onWrite) onWrite(at, operand[0], operand[1]);
    } else if (c == 0x61) {
      if (!need(p, 2)) return false;
      at += static_cast<std::uint64_t>(operand[0]) | static_cast<std::uint64_t>(operand[1]) << 8;
    } else if (c == 0x62) {
      at += 735;
    } else if (c == 0x63) {
      at += 882;
    } else if (c >= 0x70 && c <= 0x7F) {
      at += static_cast<std::uint64_t>(c - 0x70 + 1);
    } else if (c >= 0x80 && c <= 0x8F) {
      at += static_cast<std::uint64_t>(c - 0x80);  // a YM2612 sample write with a wait
    } else if (c == 0x67) {
      if (!need(p, 6)) return false;
      const std::uint32_t size = Get32(operand + 2) & 0x7FFFFFFF;
      if (p + 7 + size > end || !bytes.Skip(size, error)) return runsPast(p);
    } else if (c == 0x68) {
      if (!need(p, 11)) return false;
    } else {
      const int operands = VgmOperandBytes(c);
      if (operands < 0) {
        error = "unknown VGM command " + std::to_string(c) + " at offset " + std::to_string(p);
        return false;
      }
      if (!need(p, static_cast<std::size_t>(operands))) return false;
    }
  }
  // The rest of the file is read too, so that compressed data damaged
  // after the end of the stream is refused, as it is when read whole.
  if (!bytes.Skip(UINT64_MAX, error) && !error.empty()) return false;
  info.streamSamples = at;
  return true;
}

}  // namespace

bool ScanVgm(VgmInput& input, const WriteHandler& onWrite, VgmInfo& info, std::string& error) {
  info = VgmInfo{};
  if (!input.Rewind(error)) return false;
  Bytes bytes(input);
  VgmExtent extent;
  return ReadHeader(input, bytes, info, extent, error) && ScanCommands(bytes, extent.end, onWrite, info, error);
}

}  // namespace formats
