// The embedded song: every fact the engine and the show rely on, read from
// SongData itself with a decoder of its own, and the round trip through the
// text notation.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "music/module.h"
#include "music/songdata.h"
#include "music/state.h"
#include "tools/songc/song_module.h"
#include "tools/songc/song_text.h"

namespace {

constexpr int Patterns = 15;
// Patterns 1 to 4 and pattern 11 are played twice and the other ten once, which makes 15 + 5 = 20
// positions.
constexpr std::array<int, 20> Order = {0, 5, 6, 7, 2, 1, 3, 4, 2, 1, 3, 4, 8, 9, 10, 11, 11, 12, 13, 14};
// Row p lists the track numbers on channels 0..8 of pattern p. An entry is either 9 * p + channel
// or a track used before it: pattern 1 has 11 = 9 + 2 on channel 2, but reuses track 1 on channel
// 1. Of the 135 entries 34 are reuses, which leaves the 101 tracks expected below.
constexpr int PatternTable[Patterns][9] = {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                           {9, 1, 11, 12, 13, 14, 15, 16, 17},
                                           {18, 1, 2, 3, 4, 5, 24, 25, 17},
                                           {27, 28, 29, 30, 31, 32, 33, 34, 17},
                                           {36, 37, 38, 39, 40, 41, 42, 43, 17},
                                           {0, 1, 2, 3, 13, 50, 6, 7, 8},
                                           {54, 55, 2, 3, 58, 59, 60, 61, 8},
                                           {63, 55, 2, 3, 67, 68, 69, 70, 71},
                                           {72, 73, 74, 75, 76, 77, 77, 79, 17},
                                           {72, 73, 83, 84, 85, 86, 87, 79, 17},
                                           {90, 91, 92, 93, 94, 95, 87, 97, 17},
                                           {99, 100, 101, 102, 103, 104, 105, 106, 17},
                                           {108, 109, 110, 111, 112, 113, 114, 115, 17},
                                           {117, 118, 119, 120, 121, 122, 123, 124, 17},
                                           {126, 127, 128, 129, 130, 131, 132, 133, 134}};
// Row i - 1 belongs to instrument i and holds the 11 bytes that follow its name in the module.
constexpr std::array<std::array<std::uint8_t, 11>, 11> Registers = {{
    {0x20, 0x00, 0xE1, 0x30, 0x00, 0x01, 0x0E, 0xF0, 0x00, 0x00, 0x00},
    {0x28, 0x28, 0x58, 0x00, 0x03, 0x24, 0x0A, 0xF5, 0x00, 0x00, 0x08},
    {0x02, 0x00, 0x55, 0x00, 0x00, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x0E},
    {0x02, 0x00, 0xF0, 0xF0, 0x00, 0x01, 0x05, 0xF6, 0xF0, 0x00, 0x0E},
    {0x08, 0x0E, 0xF0, 0x00, 0x01, 0x04, 0x12, 0xF6, 0xF0, 0x00, 0x00},
    {0x42, 0x1E, 0x12, 0x10, 0x00, 0x01, 0x08, 0xF1, 0x00, 0x03, 0x0A},
    {0x02, 0x28, 0x50, 0x00, 0x00, 0x42, 0x0A, 0xF0, 0x00, 0x02, 0x00},
    {0x02, 0x3C, 0x00, 0x00, 0x00, 0x02, 0x12, 0xF0, 0x00, 0x00, 0x00},
    {0x02, 0x96, 0xF0, 0x00, 0x00, 0x42, 0x11, 0xF0, 0x00, 0x00, 0x08},
    {0x02, 0x00, 0xF0, 0xF0, 0x00, 0x01, 0x05, 0xF3, 0xFF, 0x00, 0x0E},
    {0x00, 0x0A, 0xF8, 0xF0, 0x00, 0x00, 0x0A, 0xF5, 0xF0, 0x00, 0x06},
}};
const char* const Names[11] = {"low", "synth",  "haihatti", "wnareee", "choir",  "lead1",
                               "ch",  "pasari", "urku",     "boom",    "boinkkk"};

// Words are stored low byte first. There is no bounds check, so pos + 1 must lie inside SongData.
int Word(std::size_t pos) { return SongData[pos] | (SongData[pos + 1] << 8); }

// Instruments count from 1 and take 34 bytes each from offset 48: 23 of name, then 11 of
// registers. Instrument 2 thus has its name at 82 and its registers at 105. The FFh padding is
// returned with the name.
std::string Name(int instrument) {
  const std::size_t pos = 48 + 34 * static_cast<std::size_t>(instrument - 1);
  return std::string(reinterpret_cast<const char*>(SongData + pos), 23);
}

struct Decoded {
  int track, row, param, command, instrument, octave, note;
};

// Walks the records as the engine does, collecting every event.
struct Walk {
  // Track numbers in the order of their records, repeats included, so that order and uniqueness
  // can both be tested.
  std::vector<int> numbers;
  // Track number to the offset of its first row byte, just past the number word. The engine's
  // table is compared with these offsets.
  std::map<int, std::size_t> starts;
  std::vector<Decoded> events;
  std::size_t end = 0;
  int runAfterRun = 0;  // run bytes directly after another run: the padding
  bool everyRecordIs64Rows = true;
};

// Reads the track count, then that many records, each a number word followed by row data. Only the
// row count ends a record, so one misread length would shift everything after it; that is why the
// tests check the final offset as well.
Walk WalkRecords() {
  Walk w;
  std::size_t p = 1072 + 18 * Patterns;
  const int count = Word(p);
  p += 2;
  for (int i = 0; i < count; ++i) {
    const int number = Word(p);
    p += 2;
    w.numbers.push_back(number);
    w.starts[number] = p;
    int row = 0;
    bool lastRun = false;
    while (row < 64) {
      const std::uint8_t b = SongData[p++];
      // A set top bit marks a run of empty rows, its length in the low seven bits: C0h skips all
      // 64 rows in one byte. A run could carry row past 64, so the total is checked after the
      // loop.
      if (b & 0x80) {
        row += b & 0x7F;
        // Adds 1 when the byte before was a run too. 90h 90h, for example, spends two bytes on the
        // 32 rows that A0h covers in one.
        w.runAfterRun += lastRun;
        lastRun = true;
      } else {
        // An event is three bytes, and the instrument's fifth bit sits in the last one. 05h 38h
        // 47h gives parameter 5, command 8, instrument 3 + 16 = 19, octave 3 and note 4. The
        // parameter stays below 128, since its top bit would mark a run.
        w.events.push_back({number, row, b, SongData[p] & 0x0F, (SongData[p] >> 4) | ((SongData[p + 1] & 1) << 4),
                            (SongData[p + 1] >> 1) & 7, SongData[p + 1] >> 4});
        p += 2;
        ++row;
        lastRun = false;
      }
    }
    w.everyRecordIs64Rows = w.everyRecordIs64Rows && row == 64;
  }
  w.end = p;
  return w;
}

TEST(EmbeddedSong, HeaderIsTheBindingOne) {
  // The size is asserted first because all the offsets below are fixed numbers into SongData.
  ASSERT_EQ(SongSize, 8955u);
  EXPECT_EQ(SongData[932], 20);  // SongLength
  EXPECT_EQ(SongData[933], 14);  // LastPattern
  // All 128 order slots are checked: the ones past the 20 in use must be 0.
  for (std::size_t i = 0; i < 128; ++i) {
    EXPECT_EQ(SongData[934 + i], i < Order.size() ? Order[i] : 0) << "order position " << i;
  }
  const std::array<std::uint8_t, 9> signature = {0x3C, 0x6F, 0xEF, 0x51, 0x55, 0xEE, 0x52, 0x6F, 0x52};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), SongData + 1062));
  EXPECT_EQ(SongData[1071], 0x11);
  for (int p = 0; p < Patterns; ++p) {
    for (int c = 0; c < 9; ++c) {
      EXPECT_EQ(Word(1072 + 18 * static_cast<std::size_t>(p) + 2 * static_cast<std::size_t>(c)), PatternTable[p][c])
          << "pattern " << p << " channel " << c;
    }
  }
  // The count follows the pattern table directly: 1072 + 18 * 15 = 1342. The first record starts
  // at 1344.
  EXPECT_EQ(Word(1342), 101);  // TrackCount
}

TEST(EmbeddedSong, InstrumentsAreTheBindingOnes) {
  // The module has 26 instrument slots, filling offsets 48 to 931. Slots 1..11 have sounds; from
  // 12 on the registers are all 0 and only the names differ: 12 is blank, 13..16 carry the remark,
  // and 17..26 are called "unnamed".
  for (int i = 1; i <= 26; ++i) {
    const std::size_t regs = 71 + 34 * static_cast<std::size_t>(i - 1);
    const std::string name = Name(i);
    if (i <= 11) {
      EXPECT_TRUE(std::equal(Registers[static_cast<std::size_t>(i - 1)].begin(),
                             Registers[static_cast<std::size_t>(i - 1)].end(), SongData + regs))
          << "instrument " << i;
      const std::string expected = Names[i - 1];
      // Names are padded to 23 bytes with FFh, not with 0 or spaces: "low" is followed by 20 of
      // them.
      EXPECT_EQ(name, expected + std::string(23 - expected.size(), '\xFF')) << "instrument " << i;
      // The comparison above already fixes this byte. Testing the bit by itself keeps the rule in
      // force when the Registers table and the song are changed together.
      EXPECT_EQ(SongData[regs + 10] & 1, 0) << "instrument " << i << " has the connection bit";
    } else {
      EXPECT_TRUE(std::all_of(SongData + regs, SongData + regs + 11, [](std::uint8_t b) { return b == 0; }))
          << "instrument " << i;
    }
    if (i >= 17) {
      EXPECT_EQ(name, "unnamed" + std::string(16, '\xFF')) << "instrument " << i;
    }
  }
  EXPECT_EQ(Name(12), std::string(23, '\xFF'));
  // The remark: nine words over instruments 13..16, one FFh between words.
  std::string remark;
  for (int i = 13; i <= 16; ++i) {
    std::string name = Name(i);
    // The padding must go before the FFh bytes turn into spaces, or it would end up in the remark.
    // For a name of padding alone, find_last_not_of gives npos, npos + 1 is 0, and the whole
    // string is erased.
    name.erase(name.find_last_not_of('\xFF') + 1);
    for (char& ch : name) ch = ch == '\xFF' ? ' ' : ch;
    EXPECT_EQ(name.find("  "), std::string::npos) << "instrument " << i;
    remark += (remark.empty() ? "" : " ") + name;
  }
  EXPECT_EQ(remark, "Kiire oli kun piti koulussa teha no r00lz silti");
}

TEST(EmbeddedSong, TrackRecordsFillTheModuleExactly) {
  const Walk w = WalkRecords();
  EXPECT_EQ(w.end, 8955u);
  EXPECT_TRUE(w.everyRecordIs64Rows);
  ASSERT_EQ(w.numbers.size(), 101u);
  EXPECT_EQ(w.starts.begin()->first, 0);
  EXPECT_EQ(w.starts.rbegin()->first, 134);
  // is_sorted lets equal neighbours pass and the set drops repeats, so the two checks together
  // mean strictly rising track numbers.
  EXPECT_TRUE(std::is_sorted(w.numbers.begin(), w.numbers.end()));
  EXPECT_EQ(std::set<int>(w.numbers.begin(), w.numbers.end()).size(), 101u);
  // Exactly the tracks the pattern table names.
  std::set<int> named;
  // Comparing the sets works in both directions: a pattern naming a track without a record fails,
  // and so does a record that no pattern uses.
  for (const auto& pattern : PatternTable) named.insert(std::begin(pattern), std::end(pattern));
  EXPECT_EQ(named, std::set<int>(w.numbers.begin(), w.numbers.end()));
  // The music fills the module: few split runs, a full arrangement.
  EXPECT_LE(w.runAfterRun, 64);
  EXPECT_GE(w.events.size(), 1800u);
}

TEST(EmbeddedSong, EventsKeepToTheSongsLimits) {
  const Walk w = WalkRecords();
  // Command number to the parameters it may have. Command 0 with parameter 0 must stay in the
  // list, as events are checked whether or not they use a command. A new effect in the song needs
  // an entry here.
  const std::map<int, std::set<int>> allowed = {{0, {0, 7}},
                                                {1, {5, 10}},
                                                {2, {1, 3, 5, 90}},
                                                {4, {0, 5, 10, 20, 30, 40, 50, 60}},
                                                {5, {4}},
                                                {8, {5, 8, 10, 40, 50, 60, 80}},
                                                {9, {31, 32, 33, 34, 36, 37, 39, 51, 52}}};
  int jumps = 0;
  for (const Decoded& e : w.events) {
    SCOPED_TRACE("track " + std::to_string(e.track) + " row " + std::to_string(e.row));
    EXPECT_LE(e.instrument, 11);
    EXPECT_LE(e.note, 11);  // no B
    EXPECT_LE(e.octave, 5);
    // With the instrument at most 11 its fifth bit is clear too, so the third byte of an event
    // with note 0 is 0 altogether.
    if (e.note == 0) {
      EXPECT_EQ(e.octave, 0);
    }
    // This has to be an ASSERT: at() on the next line would throw for a command that is not in the
    // map.
    ASSERT_TRUE(allowed.count(e.command)) << "command " << e.command;
    EXPECT_TRUE(allowed.at(e.command).count(e.param)) << "command " << e.command << " parameter " << e.param;
    if (e.command == 5) {
      ++jumps;
      // Row 63 is the last of the track, so the song's single command 5 comes at the very end of
      // its pattern.
      EXPECT_EQ(e.track, 130);
      EXPECT_EQ(e.row, 63);
    }
  }
  EXPECT_EQ(jumps, 1);
  // Track 130 is the one order position 19 plays on channel 4.
  EXPECT_EQ(PatternTable[Order[19]][4], 130);
}

// The engine's own walk over the embedded song: one table entry per track
// record, and the record that starts last ends exactly at the module's end.
TEST(EmbeddedSong, BuildTrackTableFindsEveryRecordUpToTheEnd) {
  PlayerState state{};
  const SongImage song{SongData, SongSize};
  BuildTrackTable(song, state);
  const Walk w = WalkRecords();
  int defined = 0;
  std::uint16_t last = 0;
  for (int n = 0; n < TrackNumbers; ++n) {
    // 0 stands for a track number without a record. It cannot be confused with an offset, since
    // the records start at 1344.
    if (state.TrackTable[n] == 0) continue;
    ++defined;
    last = std::max(last, state.TrackTable[n]);
    ASSERT_TRUE(w.starts.count(n)) << "track " << n;
    EXPECT_EQ(state.TrackTable[n], w.starts.at(n)) << "track " << n;
  }
  EXPECT_EQ(defined, 101);
  // Walks the last record again, this time with the engine's SongByte and RunLength, so that the
  // end is confirmed without this file's own decoder.
  std::size_t p = last;
  for (int rows = 0; rows < 64;) {
    const std::uint8_t b = SongByte(song, static_cast<std::uint16_t>(p++));
    if (b & 0x80) {
      rows += RunLength(b);
    } else {
      // The loop has already read the first of the event's three bytes.
      p += 2;
      ++rows;
    }
  }
  EXPECT_EQ(p, SongSize);
}

// The text notation holds the whole module: module -> text -> module gives
// the same bytes, and the committed source compiles to what is embedded.
TEST(EmbeddedSong, RoundTripsThroughTheNotation) {
  const std::vector<std::uint8_t> module(SongData, SongData + SongSize);
  std::ifstream in(SEEDSPROUT_SONG_SOURCE);
  ASSERT_TRUE(in) << SEEDSPROUT_SONG_SOURCE;
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Failures are recorded with EXPECT because ASSERT returns without a value and cannot be used in
  // a lambda that returns the bytes. PackSong runs only after a successful parse.
  auto compile = [](const std::string& text) {
    songc::Song song;
    std::vector<songc::Diagnostic> errors;
    std::vector<std::uint8_t> bytes;
    songc::PackStats stats;
    const bool ok = songc::ParseSong(text, song, errors) && songc::PackSong(song, bytes, stats, errors);
    EXPECT_TRUE(ok) << (errors.empty() ? "" : songc::Format("song", errors[0]));
    return bytes;
  };
  // Only the compiled bytes of the committed source are compared, not its text, so its layout and
  // comments may differ from what WriteSong produces.
  EXPECT_EQ(compile(source), module);

  songc::Song song;
  std::string error;
  ASSERT_TRUE(songc::UnpackSong(module, song, error)) << error;
  const std::string text = songc::WriteSong(song);
  EXPECT_EQ(compile(text), module);

  // The other direction: text written from the module, compiled and unpacked again, must come out
  // as the same text.
  songc::Song again;
  ASSERT_TRUE(songc::UnpackSong(compile(text), again, error)) << error;
  EXPECT_EQ(songc::WriteSong(again), text);
}

}  // namespace

namespace {

// Any module the decompiler accepts comes back byte for byte through the
// text (an order or pattern naming nothing, or an order length of 0 or
// past 128, is refused as it is read); anything else is refused with a
// reason. Checked on a thousand
// damaged copies of the embedded song (a fixed seed, so every run is the same).
TEST(EmbeddedSong, DamagedModulesRoundTripOrAreRefused) {
  std::uint32_t seed = 12345;
  // Gives a number in 0 .. n - 1 by scaling the seed: for n = 4 a seed of 80000000h gives 2. The
  // seed is shared by all rounds, so one draw more or less changes the damage in every round that
  // follows.
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * n) >> 32);
  };
  int accepted = 0, refused = 0;
  for (int i = 0; i < 1000; ++i) {
    std::vector<std::uint8_t> module(SongData, SongData + SongSize);
    // One to four bytes are overwritten. Positions may repeat and a new byte may equal the old
    // one, so a copy can also come out unchanged.
    const int changes = 1 + static_cast<int>(next(4));
    for (int k = 0; k < changes; ++k) {
      // Mostly the track records, sometimes the header.
      const std::uint32_t pos = next(4) == 0 ? next(1344) : 1344 + next(SongSize - 1344);
      // One draw in four falls in 0..1343, which includes the track count; the others fall in the
      // records, up to the last byte.
      module[pos] = static_cast<std::uint8_t>(next(256));
    }
    songc::Song song;
    std::string error;
    if (!songc::UnpackSong(module, song, error)) {
      // A refusal must come with a message.
      EXPECT_FALSE(error.empty());
      ++refused;
      continue;
    }
    ++accepted;
    std::vector<songc::Diagnostic> errors;
    songc::Song again;
    std::vector<std::uint8_t> bytes;
    songc::PackStats stats;
    const std::string text = songc::WriteSong(song);
    ASSERT_TRUE(songc::ParseSong(text, again, errors) && songc::PackSong(again, bytes, stats, errors))
        << "damage round " << i << ": " << songc::Format("text", errors.at(0));
    // The comparison is with the damaged copy, not with SongData: the notation has to preserve the
    // damage too.
    EXPECT_EQ(bytes, module) << "damage round " << i;
  }
  // Both kinds of damage occur, so both paths were taken.
  EXPECT_GT(accepted, 50) << refused;
  // Without these minimums the test would also pass if UnpackSong refused everything or accepted
  // everything.
  EXPECT_GT(refused, 50) << accepted;
}

}  // namespace

namespace {

// Damaged source text: every fault is reported on a line of the source,
// and nothing is ever compiled from a source with faults.
TEST(EmbeddedSong, DamagedSourceIsReportedOnItsLine) {
  std::ifstream in(SEEDSPROUT_SONG_SOURCE);
  ASSERT_TRUE(in);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Offset of the start of each line. A newline at the end of the source adds one more entry, for
  // the empty line after it.
  std::vector<std::size_t> lineStarts = {0};
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\n') lineStarts.push_back(i + 1);
  }
  const std::string junk = "0123456789ABCDEF.-#:; \"xyzsplitraw";
  std::uint32_t seed = 777;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * n) >> 32);
  };
  int faulty = 0;
  for (int i = 0; i < 200; ++i) {
    std::string text = source;
    // The last entry is left out of the draw, as it may be that empty line.
    const std::size_t line = next(static_cast<std::uint32_t>(lineStarts.size() - 1));
    const std::size_t pos = lineStarts[line] + next(8);
    // On a line shorter than eight characters pos can reach into the next line, which does no
    // harm. Newlines are not overwritten and junk contains none, so text keeps the line count of
    // source and lineStarts stays valid as the limit below.
    if (pos >= text.size() || text[pos] == '\n') continue;
    text[pos] = junk[next(static_cast<std::uint32_t>(junk.size()))];
    songc::Song song;
    std::vector<songc::Diagnostic> errors;
    if (songc::ParseSong(text, song, errors)) continue;  // the change was harmless (a comment, say)
    ++faulty;
    ASSERT_FALSE(errors.empty());
    // Line numbers count from 1, so the largest one allowed equals the number of entries in
    // lineStarts.
    for (const songc::Diagnostic& e : errors) {
      EXPECT_GE(e.line, 1) << e.message;
      EXPECT_LE(static_cast<std::size_t>(e.line), lineStarts.size()) << e.message;
    }
  }
  // Rounds that hit a newline or change nothing that matters are skipped, so this makes sure
  // enough faulty texts were examined.
  EXPECT_GT(faulty, 50);
}

}  // namespace
