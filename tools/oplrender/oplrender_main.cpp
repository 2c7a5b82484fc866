// seedsprout-oplrender IN.vgm OUT.wav [--rate N] [--gain DB | --chip] [--spectrogram FILE.png]
//
// Renders the YM3812 stream of a VGM file (plain or gzip-compressed) with
// the intro's synthesiser to a 16-bit mono WAV file, optionally with a
// spectrogram of the result. The sound passes the card's output stage, as
// the show's does; samples it clips are counted on standard error (with
// --chip it is the chip's own output, before that stage). The file
// is read twice, once to check it and find its length, once to render it;
// the sound is written as it is made, so memory stays small whatever the
// length.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/output.h"
#include "formats/png.h"
#include "formats/vgm.h"
#include "formats/vgm_reader.h"
#include "platform/printable.h"
#include "tools/common/options.h"
#include "tools/oplrender/render.h"
#include "tools/oplrender/spectrogram.h"

namespace {

using output::ToolError;
// A RIFF file's sizes are 32-bit: the data chunk holds at most this many
// 16-bit samples.
constexpr std::uint64_t MaxWavSamples = (0xFFFFFFFFull - 36) / 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-oplrender: %s\n", pc::Printable(message).c_str());
  return ToolError;
}

std::string Duration(double seconds) {
  char text[64];
  const auto whole = static_cast<long long>(seconds);
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

struct Settings {
  std::vector<std::string> files;  // IN.vgm OUT.wav
  std::string spectrogramPath;
  int rate = 48000;
  double gainDb = 0;
  bool chipOnly = false;
};

// The command line; an exit code when the program ends here.
std::optional<int> ReadSettings(int argc, char** argv, Settings& s) {
  options::Parser parser("seedsprout-oplrender", "IN.vgm OUT.wav",
                         "Renders the YM3812 (OPL2) stream of a VGM or VGZ file to 16-bit mono PCM.");
  parser.NumberChoice("--rate", "N", {44100, 48000, 49716}, &s.rate,
                      "48000 (the default), 44100, or 49716 for the chip's own samples");
  parser.Decimal("--gain", "DB", -60, 60, &s.gainDb,
                 "moves the card's output gain by DB decibels (-60..60, default 0;\n"
                 "below 0 for streams louder than the show)");
  parser.Flag("--chip", &s.chipOnly,
              "the chip's own output, before the card's output stage (no\n"
              "coupling high-pass, no gain), for measuring the synthesiser");
  parser.Text("--spectrogram", "FILE.png", &s.spectrogramPath, "also draws a spectrogram of the sound");
  parser.Operands(&s.files, 2, 2);
  parser.Epilogue(
      "OUT.wav may be '-' for standard output. Samples clipped at the output are counted\n"
      "on standard error.");
  if (const auto exit = parser.Run(argc, argv)) return exit;
  if (s.chipOnly && s.gainDb != 0) return Fail("--chip has no output stage whose gain --gain could move");
  return std::nullopt;
}

// The second pass: every write of the stream rendered into the WAV file
// (and the spectrogram), exactly `total` samples.
bool RenderPass(formats::VgmFile& source, const formats::VgmInfo& info, std::uint64_t total, const Settings& s,
                output::OutputFile& wavFile, oplrender::SpectrogramBuilder* spectrogram, std::uint64_t& clipped,
                std::string& error) {
  const std::string& input = s.files[0];
  std::vector<std::uint8_t> bytes;
  bool writeFailed = false;
  oplrender::Renderer renderer(
      info.clock, s.rate,
      [&](std::int16_t* samples, std::size_t count) {
        if (spectrogram) spectrogram->Add(samples, count);
        // WAV samples are little-endian.
        bytes.resize(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
          const auto v = static_cast<std::uint16_t>(samples[i]);
          bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
          bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        if (!writeFailed && !wavFile.Write(bytes.data(), bytes.size())) writeFailed = true;
      },
      s.gainDb, s.chipOnly);
  formats::VgmInfo again;
  if (!formats::ScanVgm(
          source,
          [&](std::uint64_t sample, std::uint8_t reg, std::uint8_t value) { renderer.Write(sample, reg, value); },
          again, error)) {
    error = input + ": " + error;
    return false;
  }
  if (again.streamSamples != info.streamSamples || again.clock != info.clock) {
    error = input + ": the file changed while it was read";
    return false;
  }
  renderer.Finish(info.streamSamples);
  if (renderer.SamplesOut() != total) {
    error =
        "rendered " + std::to_string(renderer.SamplesOut()) + " samples where the header says " + std::to_string(total);
    return false;
  }
  clipped = renderer.Clipped();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (const auto exit = ReadSettings(argc, argv, s)) return *exit;
  const std::string& input = s.files[0];
  std::string error;
  std::vector<output::NamedFile> outputs = {{"OUT.wav", s.files[1]}};
  if (!s.spectrogramPath.empty()) outputs.push_back({"--spectrogram", s.spectrogramPath});
  if (!output::CheckDistinct(outputs, {{"IN.vgm", input}}, error)) return Fail(error);

  // The first pass checks the whole file and finds its length.
  formats::VgmFile source;
  if (!source.Open(input, error)) return Fail(error);
  formats::VgmInfo info;
  if (!formats::ScanVgm(source, nullptr, info, error)) return Fail(input + ": " + error);
  const std::uint64_t total = oplrender::RenderedSamples(info.clock, info.streamSamples, s.rate);
  if (total > MaxWavSamples) {
    return Fail(input + ": the stream lasts " +
                Duration(static_cast<double>(info.streamSamples) / formats::VgmSampleRate) +
                ", longer than a WAV file can hold at " + std::to_string(s.rate) + " Hz (" +
                Duration(static_cast<double>(MaxWavSamples) / s.rate) + ")");
  }

  output::OutputFile wavFile, pngFile;
  if (!wavFile.Open(s.files[1], error)) return Fail(error);
  if (!s.spectrogramPath.empty() && !pngFile.Open(s.spectrogramPath, error)) return Fail(error);
  // The length is known, so the header is right from the start, also on
  // a pipe.
  const std::vector<std::uint8_t> header = formats::WavHeader(static_cast<std::uint32_t>(s.rate), total);
  wavFile.Write(header.data(), header.size());
  std::unique_ptr<oplrender::SpectrogramBuilder> spectrogram;
  if (!s.spectrogramPath.empty()) spectrogram = std::make_unique<oplrender::SpectrogramBuilder>(total, s.rate);
  std::uint64_t clipped = 0;
  if (!RenderPass(source, info, total, s, wavFile, spectrogram.get(), clipped, error)) return Fail(error);

  if (!wavFile.Finish(error)) return Fail(error);
  if (spectrogram) {
    if (!formats::WritePng(pngFile.Stream(), spectrogram->Finish(), error)) {
      return Fail("cannot write " + pngFile.Name() + ": " + error);
    }
    if (!pngFile.Finish(error)) return Fail(error);
  }
  if (!wavFile.Commit(error)) return Fail(error);
  if (spectrogram && !pngFile.Commit(error)) return Fail(error);
  if (clipped > 0) {
    std::fprintf(stderr,
                 "seedsprout-oplrender: %" PRIu64 " samples clipped at the card's output (try a lower --gain)\n",
                 clipped);
  }
  return 0;
}
