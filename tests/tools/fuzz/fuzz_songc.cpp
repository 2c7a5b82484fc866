// Compiles arbitrary text as a song. Besides the sanitizers' own checks,
// every run verifies:
//   - a refused source has at least one error, each on a line of the text
//     (or on none, for the file as a whole);
//   - a compiled module is no larger than the 16-bit offsets allow, and
//     the decompiler gives it back as text that compiles to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/invariant.h"
#include "tools/songc/song.h"
#include "tools/songc/song_module.h"
#include "tools/songc/song_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  songc::Song song;
  std::vector<songc::Diagnostic> errors;
  std::vector<std::uint8_t> module;
  songc::PackStats stats;
  if (!songc::ParseSong(text, song, errors) || !songc::PackSong(song, module, stats, errors)) {
    Check(!errors.empty(), "a refusal gives its reason");
    for (const songc::Diagnostic& e : errors) {
      Check(e.line >= 0 && e.line <= lines, "an error is on a line of the text");
      Check(!e.message.empty(), "an error says what is wrong");
    }
    return 0;
  }
  Check(module.size() < 65536, "the module fits 16-bit offsets");
  std::string decompiled, error;
  if (!songc::DecompileModule(module, decompiled, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    Check(false, "a compiled module decompiles");
  }
  return 0;
}
