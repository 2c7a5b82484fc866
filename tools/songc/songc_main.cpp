// seedsprout-songc: the song compiler, run by the build.
//
//   seedsprout-songc [--stats] SOURCE.song OUTPUT.bin
//       compiles the text notation into a packed module; any error in the
//       source is reported as file:line and nothing is written.
//   seedsprout-songc --decompile MODULE.bin OUTPUT.song
//       writes a module back as text (comments are not kept).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/common/options.h"
#include "tools/songc/song.h"

namespace {

constexpr int ToolError = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-songc: %s\n", message.c_str());
  return ToolError;
}

bool ReadFile(const std::string& path, std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Writes through a temporary file, so that a failed run never leaves a
// half-written output for the build to pick up.
bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  const std::string temporary = path + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

int Compile(const std::string& source, const std::string& output, bool stats) {
  std::string text;
  if (!ReadFile(source, text)) return Fail("cannot read " + source);
  songc::Song song;
  std::vector<songc::Diagnostic> errors;
  std::vector<std::uint8_t> module;
  songc::PackStats packStats;
  if (!songc::ParseSong(text, song, errors) || !songc::PackSong(song, module, packStats, errors)) {
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", songc::Format(source, e).c_str());
    std::fprintf(stderr, "seedsprout-songc: %zu error%s in %s\n", errors.size(), errors.size() == 1 ? "" : "s",
                 source.c_str());
    return ToolError;
  }
  if (!WriteFile(output, module.data(), module.size())) return Fail("cannot write " + output);
  if (stats) {
    std::printf("%s: %zu bytes: %zu tracks, %zu events, %zu runs; the music packs to %zu bytes, %zu bytes of "
                "split runs added\n",
                output.c_str(), module.size(), song.tracks.size(), packStats.events, packStats.runs,
                packStats.naturalSize, packStats.padding);
  }
  return 0;
}

int Decompile(const std::string& input, const std::string& output) {
  std::string data;
  if (!ReadFile(input, data)) return Fail("cannot read " + input);
  songc::Song song;
  std::string error;
  if (!songc::UnpackSong(std::vector<std::uint8_t>(data.begin(), data.end()), song, error)) {
    return Fail(input + ": " + error);
  }
  const std::string text = songc::WriteSong(song);
  if (!WriteFile(output, text.data(), text.size())) return Fail("cannot write " + output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool decompile = false, stats = false;
  std::vector<std::string> files;
  options::Parser parser("seedsprout-songc", "SOURCE.song OUTPUT.bin",
                         "Compiles the tracker notation into a packed song module, or with --decompile\n"
                         "writes a module back as text (comments are not kept).");
  parser.Flag("--decompile", &decompile, "the operands are MODULE.bin OUTPUT.song");
  parser.Flag("--stats", &stats, "prints the module's size and make-up");
  parser.Operands(&files, 2, 2);
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  if (decompile && stats) return parser.Fail("--stats is for compiling, not with --decompile");
  return decompile ? Decompile(files[0], files[1]) : Compile(files[0], files[1], stats);
}
