#include "tools/capture/audio_outputs.h"

#include <cstdio>

namespace capture {

namespace {
// The most samples a WAV header can announce.
constexpr std::uint64_t StreamingSamples = (0xFFFFFFFFu - 36) / 2;
}  // namespace

WavOutput::WavOutput(OutputFile& file, int rate)
    : file_(file),
      rate_(rate),
      // At the chip's own rate the samples are kept as they are; the file
      // says 49,716 Hz, 2 ppm off the chip's 49,715.9.
      resampler_(rate == opl2::SampleRate ? rate : opl2::ExactSampleRate, rate) {
  // The sizes in the header are filled in by Finish; a stream that cannot
  // be rewound (a pipe) gets the largest sizes, which readers take as
  // "up to the end".
  const std::vector<std::uint8_t> header =
      opl2::WavHeader(static_cast<std::uint32_t>(rate), file_.Seekable() ? 0 : StreamingSamples);
  if (!file_.Write(header.data(), header.size())) failed_ = true;
}

void WavOutput::WriteOut() {
  if (pending_.empty()) return;
  // WAV samples are little-endian.
  std::vector<std::uint8_t> bytes(pending_.size() * 2);
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(pending_[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  if (!file_.Write(bytes.data(), bytes.size())) failed_ = true;
  written_ += pending_.size();
  pending_.clear();
}

void WavOutput::ChipSamples(const std::int16_t* samples, std::size_t count) {
  resampler_.Process(samples, count, pending_);
  WriteOut();
}

bool WavOutput::Finish() {
  resampler_.Flush(pending_);
  WriteOut();
  if (!file_.Seekable()) return !failed_;
  const std::vector<std::uint8_t> header = opl2::WavHeader(static_cast<std::uint32_t>(rate_), written_);
  std::FILE* stream = file_.Stream();
  if (!stream || std::fseek(stream, 0, SEEK_SET) != 0) return false;
  if (!file_.Write(header.data(), header.size())) return false;
  return !failed_ && std::fseek(stream, 0, SEEK_END) == 0;
}

void VgmOutput::RegisterWritten(pc::Time t, std::uint8_t reg, std::uint8_t value) {
  builder_.Write(opl2::VgmSampleAt(t), reg, value);
}

bool VgmOutput::Finish(pc::Time end) {
  const std::vector<std::uint8_t> bytes = builder_.Finish(opl2::VgmSampleAt(end));
  return file_.Write(bytes.data(), bytes.size());
}

}  // namespace capture
