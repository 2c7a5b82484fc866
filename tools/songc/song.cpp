#include "tools/songc/song.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "tools/songc/song_module.h"
#include "tools/songc/song_text.h"

namespace songc {

bool Instrument::Empty() const {
  return std::all_of(registers.begin(), registers.end(), [](std::uint8_t b) { return b == 0; });
}

Song::Song() {
  for (Instrument& ins : instruments) ins.name.fill(NamePad);
}

const Track* Song::FindTrack(int number) const {
  auto it = std::lower_bound(tracks.begin(), tracks.end(), number, [](const Track& t, int n) { return t.number < n; });
  return it != tracks.end() && it->number == number ? &*it : nullptr;
}

std::string Format(const std::string& file, const Diagnostic& d) {
  if (d.line == 0) return file + ": " + d.message;
  return file + ":" + std::to_string(d.line) + ": " + d.message;
}

std::string Message(const char* format, ...) {
  // The length first, then the text at its full length: a diagnostic that
  // quotes a long name or line is never cut short.
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

bool DecompileModule(const std::vector<std::uint8_t>& module, std::string& text, std::string& error) {
  Song song;
  if (!UnpackSong(module, song, error)) return false;
  text = WriteSong(song);
  // The text is only given out if it compiles back to these very bytes.
  Song again;
  std::vector<Diagnostic> errors;
  std::vector<std::uint8_t> packed;
  PackStats stats;
  if (!ParseSong(text, again, errors) || !PackSong(again, packed, stats, errors)) {
    error = "its text would not compile back: " +
            (errors.empty() ? std::string("no reason given") : Format("line", errors.front()));
    return false;
  }
  if (packed != module) {
    std::size_t at = 0;
    while (at < packed.size() && at < module.size() && packed[at] == module[at]) ++at;
    error = Message("its text would compile to a different module (from byte %zu)", at);
    return false;
  }
  return true;
}

}  // namespace songc
