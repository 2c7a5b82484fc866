// The module side of the song compiler: what a module needs of a song, the
// packing of tracks into runs and events, the reading back of a module,
// and the three-byte event coding.
#include "tools/songc/song_module.h"

#include <algorithm>

namespace songc {

namespace {

// What keeps an event from being written in the ordinary notation, or from
// being played as the engine expects; empty when nothing does.
std::string EventProblem(const Event& e, const Song& song) {
  if (e.note > 12) return Message("note field %d is outside 1..12", e.note);
  if (e.note == 0 && e.octave != 0) return "an octave without a note";
  if (e.instrument > InstrumentCount) {
    return Message("unknown instrument %02d (the module has instruments 01..%d)", e.instrument, InstrumentCount);
  }
  if (e.instrument != 0 && song.instruments[e.instrument - 1u].Empty()) {
    return Message("instrument %02d is empty (all its registers are 0)", e.instrument);
  }
  const int p = e.param;
  switch (e.command) {
    case 0:
    case 3:
      if (p > 99) return Message("parameter %d of command %X is out of range: two decimal digits, 0..99", p, e.command);
      break;
    case 9:
      if (p > 99) return Message("parameter %d of command 9 is out of range: two decimal digits, 0..99", p);
      if (p / 10 > 5) return Message("parameter %d of command 9: tens digit %d does nothing (0..5)", p, p / 10);
      break;
    case 4:
      if (p > 63) return Message("volume %d of command 4 is out of range (0..63)", p);
      break;
    default: break;
  }
  return {};
}

// --- Packing ----------------------------------------------------------------------

struct Item {
  bool run = false;
  int rows = 0;  // for a run
  Event event;   // for an event
};

void Put16(std::vector<std::uint8_t>& out, std::size_t pos, std::uint16_t v) {
  out[pos] = static_cast<std::uint8_t>(v & 0xFF);
  out[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t Get16(const std::vector<std::uint8_t>& in, std::size_t pos) {
  return static_cast<std::uint16_t>(in[pos] | (in[pos + 1] << 8));
}

std::vector<Item> PackTrack(const Track& track) {
  std::vector<Item> items;
  for (const Row& row : track.rows) {
    if (!row.empty) {
      items.push_back(Item{false, 0, row.event});
    } else if (!items.empty() && items.back().run && !row.split) {
      ++items.back().rows;
    } else {
      items.push_back(Item{true, 1, {}});
    }
  }
  return items;
}

std::size_t ItemBytes(const std::vector<Item>& items) {
  std::size_t n = 0;
  for (const Item& item : items) n += item.run ? 1 : 3;
  return n;
}

}  // namespace

bool ValidateSong(const Song& song, std::vector<Diagnostic>& errors) {
  const std::size_t before = errors.size();
  if (song.patterns.empty()) errors.push_back({0, "the song has no patterns"});
  if (song.patterns.size() > 256) errors.push_back({0, "the module holds at most 256 patterns"});
  if (song.songLength < 1 || song.songLength > OrderPositions) {
    errors.push_back({song.orderLine,
                      Message("the song plays %d order positions; it needs 1..%d", song.songLength, OrderPositions)});
  }
  for (int i = 0; i < std::min(song.songLength, OrderPositions); ++i) {
    if (song.orderList[static_cast<std::size_t>(i)] >= song.patterns.size()) {
      errors.push_back(
          {song.orderLine, Message("order position %d plays pattern %d, but the patterns are 0..%zu", i,
                                   song.orderList[static_cast<std::size_t>(i)], song.patterns.size() - 1)});
    }
  }
  for (std::size_t p = 0; p < song.patterns.size(); ++p) {
    for (int c = 0; c < Channels; ++c) {
      const int t = song.patterns[p][static_cast<std::size_t>(c)];
      if (!song.FindTrack(t)) {
        errors.push_back({p < song.patternLines.size() ? song.patternLines[p] : 0,
                          Message("pattern %zu channel %d names track %d, which no track defines", p, c, t)});
      }
    }
  }
  for (std::size_t i = 1; i < song.tracks.size(); ++i) {
    if (song.tracks[i].number <= song.tracks[i - 1].number) {
      errors.push_back({song.tracks[i].line, Message("track %d defined twice", song.tracks[i].number)});
    }
  }
  for (const Track& track : song.tracks) {
    for (std::size_t r = 0; r < track.rows.size(); ++r) {
      const Row& row = track.rows[r];
      if (row.empty || row.raw) continue;
      const std::string problem = EventProblem(row.event, song);
      if (!problem.empty()) {
        errors.push_back(
            {row.line ? row.line : track.line, Message("track %d row %02zu: ", track.number, r) + problem});
      }
    }
  }
  std::stable_sort(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  return errors.size() == before;
}

namespace {

// The records' items reach the song's size by splitting runs; false with
// the reason when the music is too long, or too short for the padding
// allowed.
bool PadToSize(const Song& song, std::size_t header, std::vector<std::vector<Item>>& packed, std::size_t& total,
               PackStats& stats, std::vector<Diagnostic>& errors) {
  const std::size_t size = *song.size;
  if (total > size) {
    // Name the first record that does not fit.
    std::size_t end = header;
    for (std::size_t i = 0; i < packed.size(); ++i) {
      end += 2 + ItemBytes(packed[i]);
      if (end > size) {
        errors.push_back({song.tracks[i].line,
                          Message("track %d's record ends at byte %zu, past the module size %zu: the song packs "
                                  "to %zu bytes, %zu too many",
                                  song.tracks[i].number, end, size, total, total - size)});
        break;
      }
    }
    return false;
  }
  const std::size_t need = size - total;
  if (need > song.padding) {
    errors.push_back({song.sizeLine, Message("the song packs to %zu bytes, %zu short of its size %zu; padding "
                                             "allows %zu: add music",
                                             total, need, size, song.padding)});
    return false;
  }
  // Split the longest run (the first of equals) until the size is reached.
  for (std::size_t added = 0; added < need; ++added) {
    std::size_t bestTrack = 0, bestItem = 0;
    int bestRows = 1;
    for (std::size_t t = 0; t < packed.size(); ++t) {
      for (std::size_t i = 0; i < packed[t].size(); ++i) {
        if (packed[t][i].run && packed[t][i].rows > bestRows) {
          bestRows = packed[t][i].rows;
          bestTrack = t;
          bestItem = i;
        }
      }
    }
    if (bestRows < 2) {
      errors.push_back({song.sizeLine, "no run of empty rows is left to split"});
      return false;
    }
    std::vector<Item>& items = packed[bestTrack];
    const int first = (bestRows + 1) / 2;
    items[bestItem].rows = first;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(bestItem) + 1, Item{true, bestRows - first, {}});
  }
  stats.padding = need;
  total = size;
  return true;
}

// The module's bytes: the header, the pattern table and the track records.
void WriteModule(const Song& song, const std::vector<std::vector<Item>>& packed, std::size_t total,
                 std::vector<std::uint8_t>& module, PackStats& stats) {
  module.assign(total, 0);
  std::copy(song.title.begin(), song.title.end(), module.begin() + TitlePos);
  std::copy(song.author.begin(), song.author.end(), module.begin() + AuthorPos);
  for (std::size_t i = 0; i < song.instruments.size(); ++i) {
    const Instrument& ins = song.instruments[i];
    const std::size_t pos = InstrumentRecordsPos + InstrumentRecordSize * i;
    std::copy(ins.name.begin(), ins.name.end(), module.begin() + static_cast<std::ptrdiff_t>(pos));
    std::copy(ins.registers.begin(), ins.registers.end(),
              module.begin() + static_cast<std::ptrdiff_t>(pos + InstrumentNameSize));
  }
  module[SongLengthPos] = static_cast<std::uint8_t>(song.songLength);
  module[LastPatternPos] = static_cast<std::uint8_t>(song.patterns.size() - 1);
  std::copy(song.orderList.begin(), song.orderList.end(), module.begin() + OrderListPos);
  std::copy(Signature.begin(), Signature.end(), module.begin() + SignaturePos);
  module[VersionPos] = PackedVersion;
  std::size_t pos = PatternTablePos;
  for (const auto& pattern : song.patterns) {
    for (std::uint16_t t : pattern) {
      Put16(module, pos, t);
      pos += 2;
    }
  }
  Put16(module, pos, static_cast<std::uint16_t>(song.tracks.size()));
  pos += 2;
  for (std::size_t t = 0; t < packed.size(); ++t) {
    Put16(module, pos, static_cast<std::uint16_t>(song.tracks[t].number));
    pos += 2;
    for (const Item& item : packed[t]) {
      if (item.run) {
        module[pos++] = static_cast<std::uint8_t>(0x80 | item.rows);
        ++stats.runs;
      } else {
        const auto bytes = EncodeEvent(item.event);
        std::copy(bytes.begin(), bytes.end(), module.begin() + static_cast<std::ptrdiff_t>(pos));
        pos += 3;
        ++stats.events;
      }
    }
  }
}

}  // namespace

bool PackSong(const Song& song, std::vector<std::uint8_t>& module, PackStats& stats, std::vector<Diagnostic>& errors) {
  std::vector<Diagnostic> problems;
  if (!ValidateSong(song, problems)) {
    errors.insert(errors.end(), problems.begin(), problems.end());
    return false;
  }
  stats = PackStats{};
  std::vector<std::vector<Item>> packed;
  const std::size_t header = PatternTablePos + PatternTableEntrySize * song.patterns.size() + 2;
  std::size_t total = header;
  for (const Track& track : song.tracks) {
    packed.push_back(PackTrack(track));
    total += 2 + ItemBytes(packed.back());
  }
  stats.naturalSize = total;
  if (song.size && !PadToSize(song, header, packed, total, stats, errors)) return false;
  if (total > 65535) {
    errors.push_back(
        {0, Message("the module is %zu bytes; track offsets are 16-bit, so it must stay below 64 KB", total)});
    return false;
  }
  WriteModule(song, packed, total, module, stats);
  return true;
}

namespace {

// Everything before the track records: the header, the instruments, the
// order list and the pattern table; pos is left after the pattern table.
bool ReadHeader(const std::vector<std::uint8_t>& m, Song& song, std::size_t& pos, std::string& error) {
  if (m.size() < PatternTablePos) return error = Message("%zu bytes is too short for a module", m.size()), false;
  if (!std::equal(Signature.begin(), Signature.end(), m.begin() + SignaturePos)) {
    return error = "no module signature at byte 1062", false;
  }
  if (m[VersionPos] != PackedVersion) {
    return error = Message("version %02Xh: only the packed modules (11h) are read", m[VersionPos]), false;
  }
  std::copy_n(m.begin() + TitlePos, TitleSize, song.title.begin());
  std::copy_n(m.begin() + AuthorPos, TitleSize, song.author.begin());
  for (std::size_t i = 0; i < song.instruments.size(); ++i) {
    const std::size_t at = InstrumentRecordsPos + InstrumentRecordSize * i;
    std::copy_n(m.begin() + static_cast<std::ptrdiff_t>(at), InstrumentNameSize, song.instruments[i].name.begin());
    std::copy_n(m.begin() + static_cast<std::ptrdiff_t>(at + InstrumentNameSize), InstrumentRegisterCount,
                song.instruments[i].registers.begin());
  }
  song.songLength = m[SongLengthPos];
  if (song.songLength < 1 || song.songLength > OrderPositions) {
    return error = Message("the song plays %d order positions; the order list holds 1..%d", song.songLength,
                           OrderPositions),
           false;
  }
  const std::size_t patterns = static_cast<std::size_t>(m[LastPatternPos]) + 1;
  std::copy_n(m.begin() + OrderListPos, OrderPositions, song.orderList.begin());
  pos = PatternTablePos;
  if (m.size() < pos + PatternTableEntrySize * patterns + 2)
    return error = "the module ends inside its pattern table", false;
  for (std::size_t p = 0; p < patterns; ++p) {
    std::array<std::uint16_t, Channels> tracks{};
    for (auto& t : tracks) {
      t = Get16(m, pos);
      pos += 2;
      if (t > MaxTrackNumber) {
        return error = Message("pattern %zu names track %d, past the last track number %d", p, t, MaxTrackNumber),
               false;
      }
    }
    song.patterns.push_back(tracks);
  }
  return true;
}

// The 64 rows of a track record from pos (after its number) on.
bool ReadRows(const std::vector<std::uint8_t>& m, std::size_t& pos, Track& track, std::string& error) {
  int row = 0;
  bool lastWasRun = false;
  while (row < RowsPerTrack) {
    if (pos >= m.size()) return error = Message("the module ends inside track %d", track.number), false;
    const std::uint8_t b = m[pos++];
    if (b & 0x80) {
      const int rows = b & 0x7F;
      if (rows == 0) return error = Message("track %d: a run of zero rows (80h)", track.number), false;
      if (row + rows > RowsPerTrack) {
        return error = Message("track %d: a run from row %d passes row 63", track.number, row), false;
      }
      track.rows[static_cast<std::size_t>(row)].split = lastWasRun;
      row += rows;
      lastWasRun = true;
    } else {
      if (pos + 2 > m.size()) return error = Message("the module ends inside track %d", track.number), false;
      Row& r = track.rows[static_cast<std::size_t>(row++)];
      r.empty = false;
      r.event = DecodeEvent(b, m[pos], m[pos + 1]);
      pos += 2;
      lastWasRun = false;
    }
  }
  return true;
}

}  // namespace

bool UnpackSong(const std::vector<std::uint8_t>& m, Song& song, std::string& error) {
  song = Song{};
  std::size_t pos = 0;
  if (!ReadHeader(m, song, pos, error)) return false;
  const std::size_t count = Get16(m, pos);
  pos += 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (pos + 2 > m.size()) return error = Message("the module ends before track record %zu", i), false;
    Track track;
    track.number = Get16(m, pos);
    pos += 2;
    if (track.number > MaxTrackNumber) {
      return error = Message("track record %zu has number %d, past the last track number %d", i, track.number,
                             MaxTrackNumber),
             false;
    }
    if (!song.tracks.empty() && track.number <= song.tracks.back().number) {
      return error = Message("track record %d follows record %d: records must be in increasing track number",
                             track.number, song.tracks.back().number),
             false;
    }
    if (!ReadRows(m, pos, track, error)) return false;
    song.tracks.push_back(track);
  }
  if (pos != m.size()) {
    return error = Message("%zu bytes follow the last track record", m.size() - pos), false;
  }
  song.size = m.size();
  // Mark the events the ordinary notation cannot say (or that it would reject).
  for (Track& track : song.tracks) {
    for (Row& row : track.rows) {
      if (!row.empty) row.raw = !EventProblem(row.event, song).empty();
    }
  }
  // Orders naming missing patterns, patterns naming missing tracks: a text
  // the compiler would refuse.
  std::vector<Diagnostic> problems;
  if (!ValidateSong(song, problems)) return error = problems.front().message, false;
  return true;
}

}  // namespace songc
