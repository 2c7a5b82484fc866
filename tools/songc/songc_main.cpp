// seedsprout-songc: the song compiler, run by the build.
//
//   seedsprout-songc [--stats] SOURCE.song OUTPUT.bin
//       compiles the text notation into a packed module; any error in the
//       source is reported as file:line and nothing is written.
//   seedsprout-songc --decompile MODULE.bin OUTPUT.song
//       writes a module back as text (comments are not kept).
#include <cstdio>
#include <string>
#include <vector>

#include "formats/input.h"
#include "formats/output.h"
#include "platform/printable.h"
#include "tools/common/options.h"
#include "tools/songc/song.h"
#include "tools/songc/song_module.h"
#include "tools/songc/song_text.h"

namespace {

using output::ToolError;

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-songc: %s\n", pc::Printable(message).c_str());
  return ToolError;
}

// A song module or source is a few tens of kilobytes; anything much larger
// is not one.
constexpr std::uint64_t MaxInput = 64u << 20;

bool ReadFile(const std::string& path, std::string& data, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!output::ReadInput(path, MaxInput, bytes, error)) return false;
  data.assign(bytes.begin(), bytes.end());
  return true;
}

// The output, checked and opened before any work: not the input, and
// writable. It is written through a temporary file, so that a failed run
// never leaves a half-written output for the build to pick up.
bool OpenOutput(const std::string& input, const std::string& path, output::OutputFile& out, std::string& error) {
  return output::CheckDistinct({{"the output", path}}, {{"the input", input}}, error) && out.Open(path, error);
}

bool WriteOut(output::OutputFile& out, const void* data, std::size_t size, std::string& error) {
  out.Write(data, size);
  return out.Commit(error);  // with the reason of a failed write
}

int Compile(const std::string& source, const std::string& output, bool stats) {
  std::string text, error;
  output::OutputFile out;
  if (!OpenOutput(source, output, out, error) || !ReadFile(source, text, error)) return Fail(error);
  songc::Song song;
  std::vector<songc::Diagnostic> errors;
  std::vector<std::uint8_t> module;
  songc::PackStats packStats;
  if (!songc::ParseSong(text, song, errors) || !songc::PackSong(song, module, packStats, errors)) {
    // A screenful of them: a source that is all wrong says so without
    // scrolling its first errors away.
    constexpr std::size_t Shown = 20;
    for (std::size_t i = 0; i < errors.size() && i < Shown; ++i) {
      std::fprintf(stderr, "%s\n", pc::Printable(songc::Format(source, errors[i])).c_str());
    }
    if (errors.size() > Shown) std::fprintf(stderr, "seedsprout-songc: %zu more not shown\n", errors.size() - Shown);
    std::fprintf(stderr, "seedsprout-songc: %zu error%s in %s\n", errors.size(), errors.size() == 1 ? "" : "s",
                 pc::Printable(source).c_str());
    return ToolError;
  }
  if (!WriteOut(out, module.data(), module.size(), error)) return Fail(error);
  if (stats) {
    std::printf(
        "%s: %zu bytes: %zu tracks, %zu events, %zu runs; the music packs to %zu bytes, %zu bytes of "
        "split runs added\n",
        output.c_str(), module.size(), song.tracks.size(), packStats.events, packStats.runs, packStats.naturalSize,
        packStats.padding);
  }
  return output::FinishStandardOutput("seedsprout-songc", 0);
}

int Decompile(const std::string& input, const std::string& output) {
  std::string data, error;
  output::OutputFile out;
  if (!OpenOutput(input, output, out, error) || !ReadFile(input, data, error)) return Fail(error);
  std::string text;
  if (!songc::DecompileModule(std::vector<std::uint8_t>(data.begin(), data.end()), text, error)) {
    return Fail(input + ": " + error);
  }
  if (!WriteOut(out, text.data(), text.size(), error)) return Fail(error);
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
