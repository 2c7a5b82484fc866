// The text side of the song compiler: the notation of assets/song/ read
// into a Song and written back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/songc/song.h"

namespace songc {

// Reads the text notation. Returns false and fills `errors` (in line
// order) when the source is not a valid song; `song` is then incomplete.
bool ParseSong(std::string_view text, Song& song, std::vector<Diagnostic>& errors);

// The text notation of a song, comments aside.
std::string WriteSong(const Song& song);

}  // namespace songc
