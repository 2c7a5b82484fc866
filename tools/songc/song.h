// The song compiler's model of a packed tracker module for OPL2 cards
// (version 11h), and the four ways through it:
//
//   text   --ParseSong-->  Song  --PackSong-->   module bytes
//   text  <--WriteSong---  Song  <--UnpackSong-- module bytes
//
// The text side (song_text.h) reads and writes the notation; the module
// side (song_module.h) checks, packs and unpacks modules and codes events.
//
// The text notation is described in assets/song/NOTATION.md. A Song holds
// every bit of the module (including where empty rows are stored as more
// than one run), so that module -> text -> module gives back the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/module.h"

namespace songc {

// The module's layout and its event coding are the engine's own
// (music/module.h): the compiler writes and reads exactly what it plays.
inline constexpr int Channels = PatternChannels;
inline constexpr int OrderPositions = OrderListLength;
using Event = ModuleEvent;

struct Row {
  bool empty = true;
  // Only for an empty row: it starts a new run of empty rows even though
  // the row before it is empty too (one more byte in the module).
  bool split = false;
  // Only for an event: written as its three bytes ("raw"), because the
  // ordinary notation cannot say it or would reject it.
  bool raw = false;
  Event event;   // when not empty
  int line = 0;  // source line, 0 when not from text
};

struct Track {
  int number = 0;
  int line = 0;
  std::array<Row, RowsPerTrack> rows{};
};

struct Instrument {
  std::array<std::uint8_t, InstrumentNameSize> name{};
  std::array<std::uint8_t, InstrumentRegisterCount> registers{};
  int line = 0;

  bool Empty() const;  // all registers zero: nothing a track can play
};

struct Song {
  std::array<std::uint8_t, TitleSize> title{};
  std::array<std::uint8_t, TitleSize> author{};
  std::array<Instrument, InstrumentCount> instruments{};
  int songLength = 0;
  std::array<std::uint8_t, OrderPositions> orderList{};
  int orderLine = 0;
  std::vector<std::array<std::uint16_t, Channels>> patterns;
  std::vector<int> patternLines;
  std::vector<Track> tracks;  // in increasing track number

  // The exact module size to reach, and how many bytes of split empty runs
  // the packer may add to reach it.
  std::optional<std::size_t> size;
  std::size_t padding = 0;
  int sizeLine = 0;

  Song();  // instrument names all FFh, as in an unused record
  const Track* FindTrack(int number) const;
};

struct Diagnostic {
  int line = 0;  // 0: about the file as a whole
  std::string message;
};

// "file:line: message" (or "file: message" for line 0).
std::string Format(const std::string& file, const Diagnostic& d);

// printf-style formatting into a string of whatever length the text needs.
std::string Message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A module as text, only when that text compiles back to the same bytes;
// otherwise false with the reason. (Both sides: song_module.h reads the
// module, song_text.h writes and reads the text.)
bool DecompileModule(const std::vector<std::uint8_t>& module, std::string& text, std::string& error);

}  // namespace songc
