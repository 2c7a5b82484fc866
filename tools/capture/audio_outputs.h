// The capture's sound outputs: the card's samples as a WAV file, and the
// chip's register stream as a VGM file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/vgm.h"
#include "platform/virtual/virtual_card.h"
#include "tools/audio/resampler.h"
#include "tools/capture/output_file.h"

namespace capture {

// 16-bit PCM mono at `rate`: the chip's own samples at 49,716 Hz, or
// resampled to any other rate.
class WavOutput final : public pc::SampleSink {
 public:
  WavOutput(OutputFile& file, int rate);
  void ChipSamples(const std::int16_t* samples, std::size_t count) override;
  // After the last sample: the resampler's tail and the final header.
  bool Finish();
  std::uint64_t SamplesWritten() const { return written_; }

 private:
  void WriteOut();
  OutputFile& file_;
  int rate_;
  audio::Resampler resampler_;
  std::vector<std::int16_t> pending_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

// Every register write at the 44,100 Hz sample of its bus time, so that
// two writes are never on one sample (they are 30 us apart, a sample is
// 22.7 us), and a player sees a key-off before the key-on that follows it.
// The file ends with a GD3 tag, and is gzip-compressed when its name ends
// in ".vgz".
class VgmOutput final : public pc::RegisterListener {
 public:
  VgmOutput(OutputFile& file, formats::Gd3Tag tag);
  void RegisterWritten(pc::Time t, std::uint8_t reg, std::uint8_t value) override;
  // Ends the stream at time `end` and writes the file.
  bool Finish(pc::Time end);

 private:
  OutputFile& file_;
  formats::Gd3Tag tag_;
  bool compressed_;
  formats::VgmBuilder builder_;
};

// The show's GD3 tag: the title and the author from the header of the song
// module `song` (two 24-byte texts, ended by a zero byte or by the end of
// the field), the game, the system, the release date and this tool.
formats::Gd3Tag ShowTag(const unsigned char* song, std::size_t size);

}  // namespace capture
