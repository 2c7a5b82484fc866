// The module side of the song compiler: what the module format and the
// engine need of a Song, the packed module built from it and read back,
// and the three bytes of an event.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songc/song.h"

namespace songc {

using ::DecodeEvent;
using ::EncodeEvent;

// Checks what the module format and the engine's contract need of a song:
// patterns naming defined tracks, order entries naming defined patterns,
// events naming existing instruments, parameters in range.
bool ValidateSong(const Song& song, std::vector<Diagnostic>& errors);

struct PackStats {
  std::size_t events = 0;
  std::size_t runs = 0;         // run bytes, splits included
  std::size_t naturalSize = 0;  // with only the splits written in the source
  std::size_t padding = 0;      // split runs added to reach the size
};

// Builds the module. Without a size the module is as long as the music;
// with one, empty runs are split (longest first) until it is reached, and
// a song that is larger, or that would need more padding than allowed,
// is an error.
bool PackSong(const Song& song, std::vector<std::uint8_t>& module, PackStats& stats, std::vector<Diagnostic>& errors);

// Reads a packed module back. Fails (with `error`) on anything the text
// notation cannot give back byte for byte: a wrong signature or version, a
// track number past 575, a record that does not end on row 64, records out
// of increasing order, bytes after the last record, a run of zero rows.
// Also fails on a song length outside 1..128 and on what ValidateSong
// refuses (an order naming a missing pattern, a pattern naming a missing
// track).
bool UnpackSong(const std::vector<std::uint8_t>& module, Song& song, std::string& error);

}  // namespace songc
