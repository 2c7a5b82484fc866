// The song module: the packed variant (version 11h) of a tracker format for
// OPL2 cards, as the engine reads it.
//
//   0     24        song title                  (not read)
//   24    24        author                      (not read)
//   48    26 x 34   instruments: 23-byte name, 11 register bytes
//   932   1         SongLength: order positions played
//   933   1         LastPattern: patterns - 1
//   934   128       OrderList: pattern of each order position
//   1062  9 + 1     signature and version       (not read)
//   1072  18 x n    PatternTable: nine 16-bit track numbers per pattern
//   then  2         TrackCount
//   then            TrackCount records: 16-bit track number, packed rows
//
// 16-bit values are little-endian. A track's 64 rows are packed: a byte
// with bit 7 set stands for (byte AND 7Fh) empty rows; any other byte
// starts a three-byte event for one row:
//
//   byte 0  bits 0-6  parameter 0..127
//   byte 1  bits 0-3  command 0..15       bits 4-7  instrument bits 0-3
//   byte 2  bit 0     instrument bit 4    bits 1-3  octave   bits 4-7  note
//
// The engine validates nothing in the module, but it reads it only through
// SongByte and SongWord, so no module, however broken, makes it read
// outside the image:
//   - every position is a 16-bit offset within the module's segment, and
//     wraps modulo 65,536;
//   - a position at or past the end of the image reads as 0, as if the
//     module were followed by zero bytes. Track data there decodes as empty
//     events (no note, no instrument, command 0, parameter 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct PlayerState;

// The module the engine plays: read in place, never written.
struct SongImage {
  const std::uint8_t* Bytes = nullptr;
  std::size_t Size = 0;
};

inline constexpr std::uint16_t TitlePos = 0;
inline constexpr std::uint16_t AuthorPos = 24;
inline constexpr std::uint16_t TitleSize = 24;  // the title's and the author's
inline constexpr std::uint16_t InstrumentRecordsPos = 48;
inline constexpr std::uint16_t InstrumentRecordSize = 34;
inline constexpr std::uint16_t InstrumentNameSize = 23;
inline constexpr int InstrumentRegisterCount = 11;
inline constexpr std::uint16_t SongLengthPos = 932;
inline constexpr std::uint16_t LastPatternPos = 933;
inline constexpr std::uint16_t OrderListPos = 934;
inline constexpr int OrderListLength = 128;
inline constexpr std::uint16_t SignaturePos = 1062;
inline constexpr std::uint16_t VersionPos = 1071;
inline constexpr std::uint16_t PatternTablePos = 1072;
inline constexpr int PatternChannels = 9;
inline constexpr std::uint16_t PatternTableEntrySize = 2 * PatternChannels;  // nine 16-bit track numbers

inline constexpr int InstrumentCount = 26;
inline constexpr std::uint8_t NamePad = 0xFF;  // an instrument name's unused bytes
inline constexpr int RowsPerTrack = 64;
inline constexpr int MaxTrackNumber = 575;
inline constexpr std::array<std::uint8_t, 9> Signature = {0x3C, 0x6F, 0xEF, 0x51, 0x55, 0xEE, 0x52, 0x6F, 0x52};
inline constexpr std::uint8_t PackedVersion = 0x11;

// One event's fields. Together they hold all 23 bits an event carries, so
// any three event bytes decode to one ModuleEvent and encode back the same.
struct ModuleEvent {
  std::uint8_t note = 0;        // 0 = none, 1..12 = C up to B
  std::uint8_t octave = 0;      // 0..7, the chip's block
  std::uint8_t instrument = 0;  // 0 = none, 1..26 (the field holds 0..31)
  std::uint8_t command = 0;     // 0..15
  std::uint8_t param = 0;       // 0..127
  bool operator==(const ModuleEvent&) const = default;
};

inline constexpr ModuleEvent DecodeEvent(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  ModuleEvent e;
  e.param = b0 & 0x7F;
  e.command = b1 & 0x0F;
  e.instrument = static_cast<std::uint8_t>(b1 >> 4 | (b2 & 0x01) << 4);
  e.octave = (b2 >> 1) & 0x07;
  e.note = b2 >> 4;
  return e;
}

// The three bytes of an event; fields wider than theirs lose the bits above.
inline constexpr std::array<std::uint8_t, 3> EncodeEvent(const ModuleEvent& e) {
  return {static_cast<std::uint8_t>(e.param & 0x7F),
          static_cast<std::uint8_t>((e.command & 0x0F) | (e.instrument & 0x0F) << 4),
          static_cast<std::uint8_t>((e.instrument >> 4 & 0x01) | (e.octave & 0x07) << 1 | (e.note & 0x0F) << 4)};
}

// The byte at a position of the image; 0 at or past its end.
inline std::uint8_t SongByte(const SongImage& song, std::uint16_t pos) { return pos < song.Size ? song.Bytes[pos] : 0; }

// The little-endian 16-bit value at a position; its second byte comes from
// the next position, wrapping at 65,536 like every position.
inline std::uint16_t SongWord(const SongImage& song, std::uint16_t pos) {
  return static_cast<std::uint16_t>(SongByte(song, pos) | SongByte(song, static_cast<std::uint16_t>(pos + 1)) << 8);
}

// Where instrument n's 11 register bytes start. Numbers 1..26 name the
// module's instruments. The format's five bits allow 27..31 as well; those
// read the 11 bytes at the position the same formula gives, inside the
// order list, signature and pattern table, which is harmless to the chip:
// every byte is a legal register value.
inline std::uint16_t InstrumentRegistersPos(std::uint8_t instrument) {
  return static_cast<std::uint16_t>(InstrumentRecordsPos + InstrumentRecordSize * (instrument - 1) +
                                    InstrumentNameSize);
}

// The size in rows of a run byte (bit 7 set). A run byte of 80h would stand
// for no rows at all, which the format does not allow; it is taken as one
// empty row, so that every entry covers at least one row and no walk over
// a track can stall on it.
inline std::uint8_t RunLength(std::uint8_t runByte) {
  const std::uint8_t rows = runByte & 0x7F;
  return rows == 0 ? 1 : rows;
}

// Fills TrackTable with the position of the first entry of each track
// record (the byte after its track number). Entries of track numbers that
// no record defines stay as they are (0 after EngineInit's clearing); when
// two records carry the same number, the later one wins.
//
// Out-of-format modules: a record whose track number is above 575 is
// walked but recorded nowhere; records are read only while they start
// inside the image, so a TrackCount larger than the records present
// defines just the tracks that are there.
// (`struct PlayerState`: see the note on EngineState in engine.h.)
void BuildTrackTable(const SongImage& song, struct PlayerState& state);
