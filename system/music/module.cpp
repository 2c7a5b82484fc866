#include "music/module.h"

#include "music/state.h"

void BuildTrackTable(const SongImage& song, PlayerState& state) {
  const auto patterns = static_cast<std::uint8_t>(SongByte(song, LastPatternPos) + 1);
  auto pos = static_cast<std::uint16_t>(PatternTablePos + PatternTableEntrySize * patterns);
  const std::uint16_t trackCount = SongWord(song, pos);
  pos = static_cast<std::uint16_t>(pos + 2);

  for (std::uint32_t record = 0; record < trackCount && pos < song.Size; ++record) {
    const std::uint16_t track = SongWord(song, pos);
    pos = static_cast<std::uint16_t>(pos + 2);
    if (track < TrackNumbers) state.TrackTable[track] = pos;

    // Only the end of the record is wanted here; the rows are decoded as
    // they are played. A record whose rows pass 64 ends at the entry that
    // reaches or passes it.
    std::uint8_t rows = 0;
    while (rows < PatternRows) {
      const std::uint8_t entry = SongByte(song, pos);
      pos = static_cast<std::uint16_t>(pos + 1);
      if (entry & 0x80) {
        rows = static_cast<std::uint8_t>(rows + RunLength(entry));
      } else {
        pos = static_cast<std::uint16_t>(pos + 2);
        rows = static_cast<std::uint8_t>(rows + 1);
      }
    }
  }
}
