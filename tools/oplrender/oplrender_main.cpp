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
#include <string>
#include <vector>

#include "formats/output.h"
#include "formats/png.h"
#include "formats/vgm.h"
#include "platform/printable.h"
#include "tools/common/options.h"
#include "tools/oplrender/render.h"
#include "tools/oplrender/spectrogram.h"
#include "tools/oplrender/vgm_reader.h"

namespace {

constexpr int ToolError = 2;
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string spectrogramPath;
  int rate = 48000;
  double gainDb = 0;
  bool chipOnly = false;
  options::Parser parser("seedsprout-oplrender", "IN.vgm OUT.wav",
                         "Renders the YM3812 (OPL2) stream of a VGM or VGZ file to 16-bit mono PCM.");
  parser.NumberChoice("--rate", "N", {44100, 48000, 49716}, &rate,
                      "48000 (the default), 44100, or 49716 for the chip's own samples");
  parser.Decimal("--gain", "DB", -60, 60, &gainDb,
                 "moves the card's output gain by DB decibels (-60..60, default 0;\n"
                 "below 0 for streams louder than the show)");
  parser.Flag("--chip", &chipOnly,
              "the chip's own output, before the card's output stage (no\n"
              "coupling high-pass, no gain), for measuring the synthesiser");
  parser.Text("--spectrogram", "FILE.png", &spectrogramPath, "also draws a spectrogram of the sound");
  parser.Operands(&files, 2, 2);
  parser.Epilogue(
      "OUT.wav may be '-' for standard output. Samples clipped at the output are counted\n"
      "on standard error.");
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  if (chipOnly && gainDb != 0) return Fail("--chip has no output stage whose gain --gain could move");
  const std::string& input = files[0];

  std::string error;
  std::vector<output::NamedFile> outputs = {{"OUT.wav", files[1]}};
  if (!spectrogramPath.empty()) outputs.push_back({"--spectrogram", spectrogramPath});
  if (!output::CheckDistinct(outputs, {{"IN.vgm", input}}, error)) return Fail(error);

  // The first pass checks the whole file and finds its length.
  oplrender::VgmSource source;
  if (!source.Open(input, error)) return Fail(error);
  oplrender::VgmInfo info;
  if (!oplrender::ScanVgm(source, nullptr, info, error)) return Fail(input + ": " + error);
  const std::uint64_t total = oplrender::RenderedSamples(info.clock, info.streamSamples, rate);
  if (total > MaxWavSamples) {
    return Fail(input + ": the stream lasts " +
                Duration(static_cast<double>(info.streamSamples) / opl2::VgmSampleRate) +
                ", longer than a WAV file can hold at " + std::to_string(rate) + " Hz (" +
                Duration(static_cast<double>(MaxWavSamples) / rate) + ")");
  }

  output::OutputFile wavFile, pngFile;
  if (!wavFile.Open(files[1], error)) return Fail(error);
  if (!spectrogramPath.empty() && !pngFile.Open(spectrogramPath, error)) return Fail(error);

  // The length is known, so the header is right from the start, also on
  // a pipe.
  const std::vector<std::uint8_t> header = opl2::WavHeader(static_cast<std::uint32_t>(rate), total);
  wavFile.Write(header.data(), header.size());
  std::unique_ptr<oplrender::SpectrogramBuilder> spectrogram;
  if (!spectrogramPath.empty()) spectrogram = std::make_unique<oplrender::SpectrogramBuilder>(total, rate);
  std::vector<std::uint8_t> bytes;
  bool writeFailed = false;
  oplrender::Renderer renderer(
      info.clock, rate,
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
      gainDb, chipOnly);
  // The second pass renders.
  oplrender::VgmInfo again;
  if (!oplrender::ScanVgm(
          source,
          [&](std::uint64_t sample, std::uint8_t reg, std::uint8_t value) { renderer.Write(sample, reg, value); },
          again, error)) {
    return Fail(input + ": " + error);
  }
  if (again.streamSamples != info.streamSamples || again.clock != info.clock) {
    return Fail(input + ": the file changed while it was read");
  }
  renderer.Finish(info.streamSamples);
  if (renderer.SamplesOut() != total) {
    return Fail("rendered " + std::to_string(renderer.SamplesOut()) + " samples where the header says " +
                std::to_string(total));
  }

  if (!wavFile.Finish(error)) return Fail(error);
  if (spectrogram) {
    if (!capture::WritePng(pngFile.Stream(), spectrogram->Finish(), error)) {
      return Fail("cannot write " + pngFile.Name() + ": " + error);
    }
    if (!pngFile.Finish(error)) return Fail(error);
  }
  if (!wavFile.Commit(error)) return Fail(error);
  if (spectrogram && !pngFile.Commit(error)) return Fail(error);

  if (renderer.Clipped() > 0) {
    std::fprintf(stderr,
                 "seedsprout-oplrender: %" PRIu64 " samples clipped at the card's output (try a lower --gain)\n",
                 renderer.Clipped());
  }
  return 0;
}
