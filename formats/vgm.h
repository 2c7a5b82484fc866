// VGM files: a sound chip's register stream with waits, at a timebase of
// 44,100 samples a second. We write version 1.51 files with one YM3812,
// and read the YM3812 stream of any version (plain or gzip-compressed).
//
// Layout used: a 128-byte header (little-endian 32-bit fields) - "Vgm "
// at 00h, end-of-file offset (from 04h) at 04h, version at 08h, GD3 tag
// offset (from 14h) at 14h, total samples at 18h, loop offset and length
// at 1Ch/20h, data offset (from 34h) at 34h, YM3812 clock at 50h - then
// the commands: 5Ah rr dd a YM3812 write, 61h nnnn a wait of n samples,
// 62h and 63h waits of 735 and 882, 7nh a wait of n + 1, 66h the end of
// the data; then the GD3 tag: "Gd3 ", version 100h, the byte length of
// the texts, and eleven texts in UTF-16LE, each ended by a zero
// character, in the order of the fields of Gd3Tag below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/vgm_reader.h"
#include "platform/timebase.h"

namespace formats {

inline constexpr int VgmSampleRate = 44100;
inline constexpr std::uint32_t VgmVersion = 0x151;
inline constexpr std::uint32_t VgmHeaderSize = 0x80;
inline constexpr std::uint32_t Ym3812Clock = pc::OplMasterClockHz;  // the clock the card runs its chip at
// The clocks a YM3812 runs at: its rated 4 MHz at most (boards use 3 MHz,
// 3.579545 MHz, 3.6 MHz, 4 MHz), and down to 1 MHz. The work of a second
// of sound grows with the clock (one chip sample every 72 cycles), so the
// limit also bounds what a file can ask of a renderer.
inline constexpr std::uint32_t MinYm3812Clock = 1'000'000;
inline constexpr std::uint32_t MaxYm3812Clock = 4'000'000;

// "" for a clock a YM3812 can have, else why the file's clock is refused.
std::string CheckYm3812Clock(std::uint32_t clock);

// The VGM sample that machine time t falls in.
inline constexpr std::uint64_t VgmSampleAt(pc::Time t) {
  return static_cast<std::uint64_t>(t * VgmSampleRate / pc::TimeUnitsPerSecond);
}

// A VGM file's description of its music. Each text here is UTF-8; the
// "original" ones are the Japanese names, empty where there are none.
struct Gd3Tag {
  std::string trackEnglish, trackOriginal;
  std::string gameEnglish, gameOriginal;
  std::string systemEnglish, systemOriginal;
  std::string authorEnglish, authorOriginal;
  std::string releaseDate;  // yyyy/mm/dd, or yyyy/mm, or yyyy
  std::string vgmBy;        // who or what made the file
  std::string notes;
  friend bool operator==(const Gd3Tag&, const Gd3Tag&) = default;
};

struct VgmWrite {
  std::uint64_t sample;  // at 44,100 Hz from the start
  std::uint8_t reg, value;
};

// Collects writes in time order and makes the file.
class VgmBuilder {
 public:
  // A write at a sample no earlier than the previous one's.
  void Write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
  // The whole file, the stream ending with a wait up to totalSamples,
  // with a GD3 tag if one is given.
  std::vector<std::uint8_t> Finish(std::uint64_t totalSamples, const Gd3Tag* tag = nullptr);
  std::size_t Writes() const { return writes_; }

 private:
  void Wait(std::uint64_t samples);
  std::vector<std::uint8_t> data_;
  std::uint64_t at_ = 0;
  std::size_t writes_ = 0;
};

// A whole file read: the header, and every write.
struct VgmStream : VgmHeader {
  std::vector<VgmWrite> writes;  // the first YM3812's writes
  bool hasTag = false;           // a readable GD3 tag, in tag
  Gd3Tag tag;
};

// The bytes after a command byte, for every command that is not a wait, a
// YM3812 write, a data block or the end of the stream (the readers step
// over the other chips' commands by it); -1 for a command that does not
// exist.
int VgmOperandBytes(std::uint8_t command);

// Reads a VGM or gzip-compressed VGM file. False with a one-line reason
// for anything that is not a complete VGM file with a YM3812 in it. A GD3
// tag that cannot be read leaves the file usable, without its tag.
bool ParseVgm(const std::vector<std::uint8_t>& file, VgmStream& stream, std::string& error);

// A whole file gzip-compressed, as a .vgz file holds it.
std::vector<std::uint8_t> GzipCompress(const std::vector<std::uint8_t>& data);

// The 44-byte header of a 16-bit mono PCM WAV file.
std::vector<std::uint8_t> WavHeader(std::uint32_t sampleRate, std::uint64_t samples);

}  // namespace formats
