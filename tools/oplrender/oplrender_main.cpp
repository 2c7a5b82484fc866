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
#include "tools/common/options.h"
#include "tools/oplrender/render.h"
#include "tools/oplrender/spectrogram.h"

namespace {

constexpr int ToolError = 2;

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
  options::Parser parser("oplrender", "IN.vgm OUT.wav",
                         "Renders the YM3812 (OPL2) stream of a VGM or VGZ file to 16-bit mono PCM.");
  parser.NumberChoice("--rate", "N", {44100, 48000, 49716}, &rate,
                      "48000 (the default), 44100, or 49716 for the chip's own samples");
  parser.Decimal("--gain", "DB", -60, 60, &gainDb,
                 "moves the card's output gain by DB decibels (-60..60, default 0;\n"
                 "below 0 for streams louder than the show)");
  parser.Text("--spectrogram", "FILE.png", &spectrogramPath, "also draws a spectrogram of the sound");
  parser.Operands(&files, 2, 2);
  parser.Epilogue("Samples clipped at the output are counted on standard error.");
  if (const auto exit = parser.Run(argc, argv)) return *exit;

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
