#include "tools/capture/audio_outputs.h"

#include <cstdio>
#include <utility>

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
      formats::WavHeader(static_cast<std::uint32_t>(rate), file_.Seekable() ? 0 : StreamingSamples);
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
  const std::vector<std::uint8_t> header = formats::WavHeader(static_cast<std::uint32_t>(rate_), written_);
  std::FILE* stream = file_.Stream();
  if (!stream || std::fseek(stream, 0, SEEK_SET) != 0) return false;
  if (!file_.Write(header.data(), header.size())) return false;
  return !failed_ && std::fseek(stream, 0, SEEK_END) == 0;
}

VgmOutput::VgmOutput(OutputFile& file, formats::Gd3Tag tag)
    : file_(file),
      tag_(std::move(tag)),
      compressed_(file.Path().size() >= 4 && file.Path().compare(file.Path().size() - 4, 4, ".vgz") == 0) {}

void VgmOutput::RegisterWritten(pc::Time t, std::uint8_t reg, std::uint8_t value) {
  builder_.Write(formats::VgmSampleAt(t), reg, value);
}

bool VgmOutput::Finish(pc::Time end) {
  std::vector<std::uint8_t> bytes = builder_.Finish(formats::VgmSampleAt(end), &tag_);
  if (compressed_) {
    bytes = formats::GzipCompress(bytes);
    if (bytes.empty()) return false;
  }
  return file_.Write(bytes.data(), bytes.size());
}

namespace {

// A text field of the song's header. The song compiler writes plain
// ASCII; any other byte is shown as a question mark rather than guessed at.
std::string HeaderText(const unsigned char* song, std::size_t size, std::size_t at, std::size_t length) {
  std::string text;
  for (std::size_t i = at; i < at + length && i < size && song[i] != 0; ++i) {
    text.push_back(song[i] >= 0x20 && song[i] < 0x7F ? static_cast<char>(song[i]) : '?');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

constexpr std::size_t TitleAt = 0, AuthorAt = 24, HeaderTextLength = 24;

// The release's date, YYYY-MM-DD, as the build gives it; the tag writes
// it YYYY/MM/DD.
std::string ReleaseDate() {
  std::string date = SEEDSPROUT_RELEASE_DATE;
  for (char& c : date) {
    if (c == '-') c = '/';
  }
  return date;
}

}  // namespace

// The names come from the song's header (its author is the composer the
// credits name); the Japanese fields stay empty, as the music has no
// Japanese names.
formats::Gd3Tag ShowTag(const unsigned char* song, std::size_t size) {
  formats::Gd3Tag tag;
  tag.trackEnglish = HeaderText(song, size, TitleAt, HeaderTextLength);
  tag.authorEnglish = HeaderText(song, size, AuthorAt, HeaderTextLength);
  tag.gameEnglish = "Seed Sprout";
  tag.systemEnglish = "IBM PC";
  tag.releaseDate = ReleaseDate();
  tag.vgmBy = "seedsprout-capture";
  tag.notes = "Recorded from the intro on a simulated PC, every write at its time on the ISA bus.";
  return tag;
}

}  // namespace capture
