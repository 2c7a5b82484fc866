// oplrender IN.vgm OUT.wav [--rate N] [--gain DB] [--spectrogram FILE.png]
//
// Renders the YM3812 stream of a VGM file (plain or gzip-compressed) with
// the intro's synthesiser to a 16-bit mono WAV file, optionally with a
// spectrogram of the result. The sound passes the card's output stage, as
// the show's does; samples it clips are counted on standard error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/opl2/vgm.h"
#include "platform/opl2/ym3812.h"
#include "tools/capture/image.h"
#include "tools/capture/output_file.h"
#include "tools/oplrender/render.h"
#include "tools/oplrender/spectrogram.h"

namespace {

constexpr int ToolError = 2;

constexpr const char* Usage =
    "usage: oplrender IN.vgm OUT.wav [--rate N] [--gain DB] [--spectrogram FILE.png]\n"
    "Renders the YM3812 (OPL2) stream of a VGM or VGZ file to 16-bit mono PCM.\n"
    "  --rate N                48000 (the default), 44100, or 49716 for the chip's own samples\n"
    "  --gain DB               moves the card's output gain by DB decibels (-60..60, default 0;\n"
    "                          below 0 for streams louder than the show)\n"
    "  --spectrogram FILE.png  also draws a spectrogram of the sound\n"
    "Samples clipped at the output are counted on standard error.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "oplrender: %s\n", message.c_str());
  return ToolError;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string spectrogramPath;
  int rate = 48000;
  double gainDb = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--rate" || arg == "--gain" || arg == "--spectrogram") {
      if (i + 1 >= argc) return Fail(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--spectrogram") {
        if (value.empty()) return Fail("--spectrogram needs a file name");
        spectrogramPath = value;
      } else if (arg == "--gain") {
        char* end = nullptr;
        gainDb = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(gainDb) || gainDb < -60 || gainDb > 60) {
          return Fail("--gain takes decibels from -60 to 60, not '" + value + "'");
        }
      } else if (value == "44100" || value == "48000" || value == "49716") {
        rate = std::stoi(value);
      } else {
        return Fail("--rate takes 44100, 48000 or 49716, not '" + value + "'");
      }
    } else if (arg.rfind("--", 0) == 0) {
      return Fail("unknown option '" + arg + "' (see --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return Fail("needs an input VGM file and an output WAV file (see --help)");

  std::ifstream in(files[0], std::ios::binary);
  if (!in) return Fail("cannot read " + files[0]);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail("cannot read " + files[0]);

  opl2::VgmStream stream;
  std::string error;
  if (!opl2::ParseVgm(bytes, stream, error)) return Fail(files[0] + ": " + error);

  capture::OutputFile wavFile, pngFile;
  if (!wavFile.Open(files[1], error)) return Fail(error);
  if (!spectrogramPath.empty() && !pngFile.Open(spectrogramPath, error)) return Fail(error);

  std::uint64_t clipped = 0;
  const std::vector<std::int16_t> samples = oplrender::Render(stream, rate, gainDb, &clipped);
  if (clipped > 0) {
    std::fprintf(stderr, "oplrender: %llu samples clipped at the card's output (try a lower --gain)\n",
                 static_cast<unsigned long long>(clipped));
  }
  const std::vector<std::uint8_t> header = opl2::WavHeader(static_cast<std::uint32_t>(rate), samples.size());
  std::vector<std::uint8_t> data(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    data[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    data[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  wavFile.Write(header.data(), header.size());
  wavFile.Write(data.data(), data.size());
  if (!wavFile.Commit(error)) return Fail(error);

  if (!spectrogramPath.empty()) {
    if (!capture::WritePng(pngFile.Stream(), oplrender::Spectrogram(samples, rate), error)) return Fail(error);
    if (!pngFile.Commit(error)) return Fail(error);
  }
  return 0;
}
