/*
 * Assembles song modules in memory for tests. The builder's setters gather the parts and return
 * the builder for chaining; Build then lays them out as header, pattern table, track count and
 * track records. TrackAt turns the gaps between events into runs and passes the entries to Track,
 * which encodes them and passes the bytes to RawTrack. DenseModule uses the same calls to make one
 * full song.
 */
#include "support/module_builder.h"

#include <algorithm>

#include "music/module.h"

namespace musictest {

std::array<std::uint8_t, 3> EncodeEvent(const Entry& e) {
  // The run and rows fields are dropped, so a run cannot be encoded here; Track tests run before
  // it calls this.
  return ::EncodeEvent(ModuleEvent{e.note, e.octave, e.instrument, e.command, e.param});
}

ModuleBuilder& ModuleBuilder::Order(std::vector<std::uint8_t> patterns) {
  order_ = std::move(patterns);
  return *this;
}

ModuleBuilder& ModuleBuilder::SongLength(std::uint8_t length) {
  songLength_ = length;
  return *this;
}

ModuleBuilder& ModuleBuilder::Pattern(std::uint8_t pattern, std::vector<std::uint16_t> tracks) {
  // Starts as nine zeros, and numbers past the ninth are ignored. A second call for the same
  // pattern replaces the whole row.
  std::array<std::uint16_t, 9> row{};
  std::copy_n(tracks.begin(), std::min<std::size_t>(tracks.size(), 9), row.begin());
  patterns_[pattern] = row;
  return *this;
}

ModuleBuilder& ModuleBuilder::Instrument(std::uint8_t number, const Registers& registers) {
  instruments_[number] = registers;
  return *this;
}

ModuleBuilder& ModuleBuilder::Track(std::uint16_t number, const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> bytes;
  int rows = 0;
  for (const Entry& e : entries) {
    if (e.run) {
      bytes.push_back(static_cast<std::uint8_t>(0x80 | e.rows));
      // A run of 0 writes 80h and counts as one row, which affects the padding below.
      rows += e.rows == 0 ? 1 : e.rows;
    } else {
      const auto event = EncodeEvent(e);
      bytes.insert(bytes.end(), event.begin(), event.end());
      rows += 1;
    }
  }
  // Ten rows so far give a closing run of 54, byte B6h; no entries at all give C0h. A track
  // already at 64 rows or more gets no run and is not cut.
  if (rows < 64) bytes.push_back(static_cast<std::uint8_t>(0x80 | (64 - rows)));
  return RawTrack(number, bytes);
}

ModuleBuilder& ModuleBuilder::TrackAt(std::uint16_t number, const std::map<int, Entry>& events) {
  std::vector<Entry> entries;
  int row = 0;
  for (const auto& [at, event] : events) {
    // Events at rows 0 and 5 become an event, a run of 4 (84h) and an event; row is then 6, and
    // Track closes with a run of 58. The map's ascending keys keep row from moving backwards.
    if (at > row) entries.push_back(Empty(static_cast<std::uint8_t>(at - row)));
    entries.push_back(event);
    row = at + 1;
  }
  return Track(number, entries);
}

ModuleBuilder& ModuleBuilder::RawTrack(std::uint16_t number, const std::vector<std::uint8_t>& bytes) {
  // The bytes are not checked, so a track of any length can be built. A repeated number adds a
  // second record instead of replacing the first.
  records_.emplace_back(number, bytes);
  return *this;
}

std::vector<std::uint8_t> ModuleBuilder::Build() const {
  std::vector<std::uint8_t> m(PatternTablePos, 0);
  const char title[] = "test module";
  std::copy(title, title + sizeof title - 1, m.begin());
  for (int n = 1; n <= 26; ++n) {
    // Instrument 1 goes to record 0. Numbers outside 1 to 26 are never looked up, and an
    // instrument not given keeps zero registers after its padded name.
    const std::size_t record = InstrumentRecordsPos + InstrumentRecordSize * (n - 1);
    std::fill_n(m.begin() + static_cast<std::ptrdiff_t>(record), InstrumentNameSize, NamePad);
    if (auto it = instruments_.find(n); it != instruments_.end()) {
      std::copy(it->second.begin(), it->second.end(),
                m.begin() + static_cast<std::ptrdiff_t>(record + InstrumentNameSize));
    }
  }
  m[SongLengthPos] = static_cast<std::uint8_t>(songLength_ >= 0 ? songLength_ : static_cast<int>(order_.size()));
  int lastPattern = 0;
  for (std::uint8_t p : order_) lastPattern = std::max<int>(lastPattern, p);
  // The table must reach the highest pattern either ordered or defined. With order {0, 2} and only
  // pattern 0 defined, lastPattern is 2 and three rows are written, the last two all zeros.
  if (!patterns_.empty()) lastPattern = std::max(lastPattern, patterns_.rbegin()->first);
  m[LastPatternPos] = static_cast<std::uint8_t>(lastPattern);
  std::copy_n(order_.begin(), std::min<std::size_t>(order_.size(), OrderListLength), m.begin() + OrderListPos);
  std::copy(Signature.begin(), Signature.end(), m.begin() + SignaturePos);
  m[VersionPos] = PackedVersion;

  auto put16 = [&m](std::uint16_t v) {
    m.push_back(static_cast<std::uint8_t>(v & 0xFF));
    m.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  for (int p = 0; p <= lastPattern; ++p) {
    const auto it = patterns_.find(p);
    for (int c = 0; c < 9; ++c) put16(it != patterns_.end() ? it->second[c] : 0);
  }

  // Track 0 is added to a copy, so Build leaves the builder unchanged and can be called again. The
  // insertion has to come before the count is written, since the count includes it.
  auto records = records_;
  const bool hasTrackZero = std::any_of(records.begin(), records.end(), [](const auto& r) { return r.first == 0; });
  if (!hasTrackZero) records.insert(records.begin(), {0, {0xC0}});
  put16(static_cast<std::uint16_t>(records.size()));
  for (const auto& [number, bytes] : records) {
    put16(number);
    m.insert(m.end(), bytes.begin(), bytes.end());
  }
  return m;
}

std::vector<std::uint8_t> DenseModule() {
  ModuleBuilder module;
  for (std::uint8_t n = 1; n <= 11; ++n) {
    Registers r = TestInstrument(n % 2 == 0);
    // Byte 1 becomes 8Bh to 95h, a different level for each instrument, while its top two bits
    // stay the same.
    r[1] = static_cast<std::uint8_t>(r[1] + n);
    module.Instrument(n, r);
  }
  // Commands and parameters in the song's own ranges, with no speed or
  // position changes except the final jump.
  static constexpr std::uint8_t commands[][2] = {{0, 47}, {1, 5},  {2, 3},  {3, 25}, {4, 40}, {0, 7},
                                                 {8, 20}, {9, 33}, {9, 23}, {9, 52}, {9, 1},  {9, 10}};
  constexpr int patterns = 4;
  for (int p = 0; p < patterns; ++p) {
    std::vector<std::uint16_t> tracks;
    for (int c = 0; c < 9; ++c) {
      const auto number = static_cast<std::uint16_t>(1 + p * 9 + c);
      std::vector<Entry> rows;
      for (int r = 0; r < 64; ++r) {
        // Spreads the values over pattern, channel and row. For p 1, c 2, r 3, k is 20: command
        // {9, 23}, note 9, octave 4, instrument 0. Other instrument numbers stay within the 1 to
        // 11 defined above.
        const int k = p * 7 + c * 5 + r;
        const auto& cmd = commands[k % 12];
        const bool note = k % 3 != 0;
        Entry e = Event(note ? static_cast<std::uint8_t>(1 + k % 12) : 0, static_cast<std::uint8_t>(k % 8),
                        static_cast<std::uint8_t>(k % 5 == 0 ? 0 : 1 + k % 11), cmd[0], cmd[1]);
        if (p == patterns - 1 && c == 8 && r == 63) e = Command(5, 1);
        rows.push_back(e);
      }
      module.Track(number, rows);
      tracks.push_back(number);
    }
    module.Pattern(static_cast<std::uint8_t>(p), tracks);
  }
  return module.Order({0, 1, 2, 3}).Build();
}

Registers TestInstrument(bool connection) {
  // Levels (bytes 1 and 6) with key-scale bits set, so that tests see both
  // the level and the bits kept from the instrument.
  return {
      0x21, 0x8A, 0x63, 0x74, 0x01, 0x31, 0x45, 0x86, 0x97, 0x02, static_cast<std::uint8_t>(connection ? 0x0F : 0x0E)};
}

}  // namespace musictest
