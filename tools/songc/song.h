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

namespace songc {

inline constexpr int Channels = 9;
inline constexpr int RowsPerTrack = 64;
inline constexpr int InstrumentCount = 26;
inline constexpr int OrderPositions = 128;
inline constexpr int MaxTrackNumber = 575;
inline constexpr std::size_t TitleSize = 24;
inline constexpr std::size_t InstrumentNameSize = 23;
inline constexpr std::size_t InstrumentRegisterCount = 11;
inline constexpr std::uint8_t NamePad = 0xFF;  // instrument names are padded with FFh

// Module layout.
inline constexpr std::size_t TitlePos = 0;
inline constexpr std::size_t AuthorPos = 24;
inline constexpr std::size_t InstrumentsPos = 48;
inline constexpr std::size_t InstrumentRecordSize = 34;
inline constexpr std::size_t SongLengthPos = 932;
inline constexpr std::size_t LastPatternPos = 933;
inline constexpr std::size_t OrderListPos = 934;
inline constexpr std::size_t SignaturePos = 1062;
inline constexpr std::size_t VersionPos = 1071;
inline constexpr std::size_t PatternTablePos = 1072;
inline constexpr std::array<std::uint8_t, 9> Signature = {0x3C, 0x6F, 0xEF, 0x51, 0x55, 0xEE, 0x52, 0x6F, 0x52};
inline constexpr std::uint8_t PackedVersion = 0x11;

// One three-byte event, field by field. Together the fields hold all 23
// bits an event carries, so any event a module can hold has one Event.
struct Event {
  std::uint8_t note = 0;        // 0 = none, 1..12 = C up to B
  std::uint8_t octave = 0;      // 0..7, the chip's block
  std::uint8_t instrument = 0;  // 0 = none, 1..26 (the field holds 0..31)
  std::uint8_t command = 0;     // 0..15
  std::uint8_t param = 0;       // 0..127

  bool operator==(const Event&) const = default;
};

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
