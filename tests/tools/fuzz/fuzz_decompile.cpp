// Decompiles arbitrary bytes as a song module. Every module the reader
// takes must come back through its text byte for byte: the text compiles,
// and to the same module. A module the text cannot hold must be refused
// with a reason, never written as text the compiler would turn away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/invariant.h"
#include "tools/songc/song.h"
#include "tools/songc/song_module.h"
#include "tools/songc/song_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> module(data, data + size);
  songc::Song song;
  std::string error;
  if (!songc::UnpackSong(module, song, error)) {
    Check(!error.empty(), "a refusal gives its reason");
    std::string text;
    Check(!songc::DecompileModule(module, text, error), "the decompiler refuses what the reader refuses");
    return 0;
  }
  const std::string text = songc::WriteSong(song);
  songc::Song again;
  std::vector<songc::Diagnostic> errors;
  std::vector<std::uint8_t> packed;
  songc::PackStats stats;
  if (!songc::ParseSong(text, again, errors) || !songc::PackSong(again, packed, stats, errors)) {
    std::fprintf(stderr, "%s\n", errors.empty() ? "" : songc::Format("text", errors[0]).c_str());
    Check(false, "the text of a module the reader takes compiles");
  }
  Check(packed == module, "the text compiles to the same bytes");
  return 0;
}
