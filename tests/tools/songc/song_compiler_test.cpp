// The song compiler on small songs: the event layout, the checks that stop
// the build, the padding, and the decompiler's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/songc/song_module.h"
#include "tools/songc/song_text.h"

namespace {

using songc::Diagnostic;

// A one-pattern song whose track 5 is given row by row; every other row of
// the 64 is empty.
std::string Fixture(const std::vector<std::string>& rows, const std::string& extraHeader = "") {
  std::string s = "title \"t\"\nauthor \"a\"\n" + extraHeader +
                  "instrument 1 \"low\" 20 00 E1 30 00 01 0E F0 00 00 00\n"
                  "instrument 17 \"hi\" 02 00 F0 F0 00 01 05 F3 FF 00 0E\n"
                  "instrument 12 \"\" 00 00 00 00 00 00 00 00 00 00 00\n"
                  "order 0\n"
                  "pattern 0 5 5 5 5 5 5 5 5 5\n"
                  "track 5\n";  // line 8
  for (int r = 0; r < 64; ++r) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d ", r);
    // Rows beyond the given ones become empty, and entries past the 64th in the argument are
    // ignored. The conditional yields a std::string even for the literal, which is what lets the
    // char array be joined to it with +.
    s += number + (r < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r)] : "... .. ...") + "\n";
  }
  return s;
}
constexpr int FirstRowLine = 9;

// Runs both stages as one step. A parse failure short-circuits the packing, so module stays as the
// caller passed it and the stats keep their initial values; statsOut is filled either way.
bool Compile(const std::string& text, std::vector<std::uint8_t>& module, std::vector<Diagnostic>& errors,
             songc::PackStats* statsOut = nullptr) {
  songc::Song song;
  songc::PackStats stats;
  const bool ok = songc::ParseSong(text, song, errors) && songc::PackSong(song, module, stats, errors);
  if (statsOut) *statsOut = stats;
  return ok;
}

// Both directions are compared with literal bytes, not with each other, so an error mirrored in
// encoder and decoder cannot cancel out.
TEST(SongEvents, FieldsLandInTheirBits) {
  struct Case {
    songc::Event event;
    // Stored order: the parameter, then the instrument's low four bits above the command, then the
    // note above the octave, with instrument bit 4 lowest. For A#5 with instrument 17 and 9:34
    // that is 34 = 22h, 1 and 9 = 19h, and 11 * 16 + 5 * 2 + 1 = BBh. A parameter of at most 127
    // leaves the first byte's top bit clear, and that bit marks a run.
    std::array<std::uint8_t, 3> bytes;
  };
  const Case cases[] = {
      {{3, 2, 1, 0, 7}, {0x07, 0x10, 0x34}},       // D-2 01 0:07
      {{11, 5, 17, 9, 34}, {0x22, 0x19, 0xBB}},    // A#5, instrument 17: bit 4 of the number in byte 2
      {{12, 7, 31, 15, 127}, {0x7F, 0xFF, 0xCF}},  // every field at its top
      {{0, 0, 0, 5, 4}, {0x04, 0x05, 0x00}},       // the jump: no note, no instrument
  };
  for (const Case& c : cases) {
    EXPECT_EQ(songc::EncodeEvent(c.event), c.bytes);
    EXPECT_EQ(songc::DecodeEvent(c.bytes[0], c.bytes[1], c.bytes[2]), c.event);
  }
}

// Row 2 is written as 0:00, which is not an empty row: it must come out as an event of three zero
// bytes and so break the run around it.
TEST(SongCompiler, PacksRowsIntoEventsAndRuns) {
  std::vector<std::uint8_t> module;
  std::vector<Diagnostic> errors;
  ASSERT_TRUE(Compile(Fixture({"D-2 01 0:07", "... .. ...", "... .. 0:00", "A#5 17 9:34"}), module, errors))
      << (errors.empty() ? "" : errors[0].message);
  // Header, one pattern, track count, then track 5: event, run of 1, event, event, run of 60.
  const std::size_t records = PatternTablePos + 18 + 2;
  // Two bytes of track number, then 3 + 1 + 3 + 3 + 1 for the items, 13 in all. The rows they
  // cover, 1 + 1 + 1 + 1 + 60, make up the 64.
  ASSERT_EQ(module.size(), records + 2 + 3 + 1 + 3 + 3 + 1);
  // The song length is a count and the last pattern an index, so one pattern played once gives 1
  // here and 0 below.
  EXPECT_EQ(module[SongLengthPos], 1);
  EXPECT_EQ(module[LastPatternPos], 0);
  EXPECT_EQ(module[records - 2], 1);  // TrackCount
  const std::vector<std::uint8_t> track(module.begin() + records, module.end());
  EXPECT_EQ(track, (std::vector<std::uint8_t>{0x05, 0x00, 0x07, 0x10, 0x34, 0x81, 0x00, 0x00, 0x00, 0x22, 0x19, 0xBB,
                                              0x80 | 60}));
  // Instrument 12's name is all FFh, instrument 17's "hi" padded with FFh.
  EXPECT_EQ(module[InstrumentRecordsPos + 34 * 11], 0xFF);
  // Records are 34 bytes and instrument n is at index n - 1. Offset 2 is the first byte after
  // "hi"; the eleven values of the source line start at offset 23 and end the record, 23 + 11 =
  // 34.
  EXPECT_EQ(module[InstrumentRecordsPos + 34 * 16 + 2], 0xFF);
  EXPECT_EQ(module[InstrumentRecordsPos + 34 * 16 + 23], 0x02);
}

TEST(SongCompiler, BadSourceStopsWithItsLine) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* message;
  };
  std::string shortTrack = Fixture({});
  // The last "63 " is the number of the final row, so everything from there on is that one line.
  shortTrack.erase(shortTrack.rfind("63 "));
  std::string longTrack = Fixture({}) + "64 ... .. ...\n";
  std::string skipped = Fixture({});
  // The leading newline ties the match to a row number. Row 10 now calls itself 11, and the error
  // belongs to that line, not to the real row 11 after it.
  skipped.replace(skipped.find("\n10 "), 4, "\n11 ");
  std::string undefinedTrack = Fixture({});
  // The newline in the search text picks the last three of the nine channels; only channel 8
  // changes, to a track the song does not define.
  undefinedTrack.replace(undefinedTrack.find("5 5 5\n"), 6, "5 5 7\n");
  std::string noPattern = Fixture({});
  noPattern.replace(noPattern.find("order 0"), 7, "order 0 1");
  // A fault in a row is expected at the row's own line, a missing row at the track line, and a bad
  // reference at the line that makes it. In the size case the record takes 2 + 3 + 1 = 6 bytes and
  // ends at 1098, three past the 1095 allowed. In the padding case the size line is blamed, since
  // ten bytes of padding cannot reach 1200.
  const Case cases[] = {
      {"63 rows", shortTrack, 8, "covers 63 rows"},
      {"65 rows", longTrack, FirstRowLine + 64, "past the end of track 5"},
      {"a skipped row", skipped, FirstRowLine + 10, "expected row 10"},
      {"an unknown note", Fixture({"H-2 01 ..."}), FirstRowLine, "unknown note 'H-2'"},
      {"E sharp", Fixture({"E#2 01 ..."}), FirstRowLine, "unknown note"},
      {"an octave too high", Fixture({"C-8 01 ..."}), FirstRowLine, "outside 0..7"},
      {"instrument 27", Fixture({"C-2 27 ..."}), FirstRowLine, "unknown instrument 27"},
      {"an empty instrument", Fixture({"C-2 12 ..."}), FirstRowLine, "instrument 12 is empty"},
      {"a parameter past 127", Fixture({"C-2 01 1:128"}), FirstRowLine, "out of range"},
      {"a volume past 63", Fixture({"C-2 01 4:64"}), FirstRowLine, "volume 64"},
      {"three digits for command 0", Fixture({"C-2 01 0:100"}), FirstRowLine, "two decimal digits"},
      {"command 9 with tens digit 6", Fixture({"C-2 01 9:61"}), FirstRowLine, "does nothing"},
      {"a malformed effect", Fixture({"C-2 01 907"}), FirstRowLine, "not COMMAND:PARAMETER"},
      {"split after an event", Fixture({"C-2 01 ...", "... .. ... split"}), FirstRowLine + 1, "only follows"},
      {"an undefined track", undefinedTrack, 7, "names track 7"},
      {"an undefined pattern", noPattern, 6, "plays pattern 1"},
      {"a record past the size", Fixture({"C-2 01 ..."}, "size 1095\n"), 9, "track 5's record ends at byte 1098"},
      {"too much padding", Fixture({}, "size 1200\npadding 10\n"), 3, "short of its size"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> module;
    std::vector<Diagnostic> errors;
    EXPECT_FALSE(Compile(c.text, module, errors)) << c.what;
    // Has to be fatal, because the next checks read errors[0]. Only the first diagnostic is
    // compared; later ones are left open.
    ASSERT_FALSE(errors.empty()) << c.what;
    EXPECT_EQ(errors[0].line, c.line) << c.what << ": " << errors[0].message;
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << c.what << ": " << errors[0].message;
  }
}

// Counterpart of the refusals above: 4:63 against 4:64, 0:99 against 0:100, 1:127 against 1:128,
// and B-7 just below C-8. A limit moved too far down fails here, one moved too far up fails there.
TEST(SongCompiler, TheTopValueOfEachCheckedFieldIsKept) {
  // The last value each check lets through, compiled into the first event
  // of track 5 as written.
  const struct {
    const char* row;
    songc::Event event;  // note, octave, instrument, command, parameter
  } cases[] = {
      {"C-2 01 4:63", {1, 2, 1, 4, 63}}, {"C-2 01 0:99", {1, 2, 1, 0, 99}},   {"C-2 01 3:99", {1, 2, 1, 3, 99}},
      {"C-2 01 9:59", {1, 2, 1, 9, 59}}, {"C-2 01 1:127", {1, 2, 1, 1, 127}}, {"B-7 17 ...", {12, 7, 17, 0, 0}},
  };
  // Skips the pattern's nine two-byte track numbers, the two-byte track count and the track's own
  // number.
  const std::size_t firstEvent = PatternTablePos + 18 + 2 + 2;
  for (const auto& c : cases) {
    std::vector<std::uint8_t> module;
    std::vector<Diagnostic> errors;
    // The streamed text is evaluated only when the assertion fails, so a passing row does not
    // touch errors[0].
    ASSERT_TRUE(Compile(Fixture({c.row}), module, errors)) << c.row << ": " << errors[0].message;
    ASSERT_GE(module.size(), firstEvent + 3) << c.row;
    EXPECT_EQ(songc::DecodeEvent(module[firstEvent], module[firstEvent + 1], module[firstEvent + 2]), c.event) << c.row;
  }
}

TEST(SongCompiler, LongDiagnosticsAreWrittenInFull) {
  // A diagnostic quotes the source's own words, whatever their length.
  const std::string word(600, '7');
  std::string text = Fixture({});
  // Channels 6 and 7 keep their 5; the long word takes the place of channel 8, counted from 0.
  text.replace(text.find("5 5 5\n"), 6, "5 5 " + word + "\n");
  std::vector<std::uint8_t> module;
  std::vector<Diagnostic> errors;
  EXPECT_FALSE(Compile(text, module, errors));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].message, "pattern 0 channel 8: '" + word + "' is not a track number 0..575");
  // The number after the long string shows that formatting goes on past it and is not cut off at
  // some buffer size.
  EXPECT_EQ(songc::Message("%s|%d", std::string(5000, 'a').c_str(), 42), std::string(5000, 'a') + "|42");
  EXPECT_EQ(songc::Message("%s", ""), "");
}

// Cutting a run in two costs one byte and leaves the rows alone: a run of 60 may be stored as 1 +
// 59. Five extra bytes therefore need five splits, taken here from runs of 2 and 60 rows.
TEST(SongCompiler, PaddingSplitsRunsWithoutChangingTheRows) {
  const std::vector<std::string> rows = {"D-2 01 ...", "... .. ...", "... .. ...", "C-2 01 4:00"};
  std::vector<std::uint8_t> plain, padded;
  std::vector<Diagnostic> errors;
  ASSERT_TRUE(Compile(Fixture(rows), plain, errors));
  songc::PackStats stats;
  // The size is derived from the unpadded build, so the test holds even if the header layout
  // changes length.
  const std::string size = "size " + std::to_string(plain.size() + 5) + "\npadding 5\n";
  ASSERT_TRUE(Compile(Fixture(rows, size), padded, errors, &stats));
  EXPECT_EQ(padded.size(), plain.size() + 5);
  EXPECT_EQ(stats.padding, 5u);
  EXPECT_EQ(stats.naturalSize, plain.size());

  songc::Song a, b;
  std::string error;
  ASSERT_TRUE(songc::UnpackSong(plain, a, error)) << error;
  ASSERT_TRUE(songc::UnpackSong(padded, b, error)) << error;
  int splits = 0;
  for (int r = 0; r < 64; ++r) {
    // Index 0 is the position in the list of tracks; the track there is number 5.
    const songc::Row& x = a.tracks[0].rows[static_cast<std::size_t>(r)];
    const songc::Row& y = b.tracks[0].rows[static_cast<std::size_t>(r)];
    EXPECT_EQ(x.empty, y.empty) << r;
    EXPECT_EQ(x.event, y.event) << r;
    // The split flag is the one difference allowed between the two songs, so it is counted and not
    // compared.
    splits += y.split;
  }
  EXPECT_EQ(splits, 5);
  // The written text keeps the splits, so it compiles to the padded bytes.
  std::vector<std::uint8_t> again;
  ASSERT_TRUE(Compile(songc::WriteSong(b), again, errors));
  // Stricter than the row comparison: the splits must also fall at the same rows.
  EXPECT_EQ(again, padded);
}

TEST(SongDecompiler, GivesBackWhatTheNotationCannotSayAsRaw) {
  std::vector<std::uint8_t> module;
  std::vector<Diagnostic> errors;
  // Raw bytes are given in stored order. In 05 F2 E5 the last byte holds note 14, octave 2 and a
  // set lowest bit, which with the F before it makes instrument 16 + 15 = 31.
  ASSERT_TRUE(Compile(Fixture({"raw 05 F2 E5", "raw 00 00 02", "C-2 01 0:00", "... .. 0:00"}), module, errors));
  songc::Song song;
  std::string error;
  ASSERT_TRUE(songc::UnpackSong(module, song, error)) << error;
  const std::string text = songc::WriteSong(song);
  EXPECT_NE(text.find("00 raw 05 F2 E5"), std::string::npos);  // note 14, instrument 31
  EXPECT_NE(text.find("01 raw 00 00 02"), std::string::npos);  // an octave without a note
  // With a note present, 0:00 and no effect encode to the same bytes, so the shorter form comes
  // back. The row below has to keep its 0:00, or it would read as an empty row and join the run.
  EXPECT_NE(text.find("02 C-2 01 ..."), std::string::npos);
  EXPECT_NE(text.find("03 ... .. 0:00"), std::string::npos);
  std::vector<std::uint8_t> again;
  ASSERT_TRUE(Compile(text, again, errors));
  EXPECT_EQ(again, module);
}

TEST(SongDecompiler, RefusesModulesTheNotationCannotHold) {
  std::vector<std::uint8_t> good;
  std::vector<Diagnostic> errors;
  ASSERT_TRUE(Compile(Fixture({"C-2 01 ..."}), good, errors));
  // From here, offsets 0 and 1 are the track number, 2 to 4 the event and 5 the run byte, which
  // the run cases overwrite.
  const std::size_t record = PatternTablePos + 18 + 2;  // track 5's number, then C-2, then a run of 63
  struct Case {
    const char* what;
    std::size_t pos;
    int value;  // -1: append a byte
    const char* message;
  };
  // Each case damages one thing. The run of 64 follows an event that already used row 0, so it
  // would end on row 64. Pattern entries are two bytes wide, which puts channel 2 at offset 4.
  const Case cases[] = {
      {"a wrong signature", SignaturePos, 0x00, "signature"},
      {"another version", VersionPos, 0x10, "version"},
      {"a run of zero rows", record + 5, 0x80, "zero rows"},
      {"a run past row 63", record + 5, 0x80 | 64, "passes row 63"},
      {"bytes after the last record", 0, -1, "follow the last track record"},
      {"a song length past the order list", SongLengthPos, 209, "plays 209 order positions"},
      {"a song length of 0", SongLengthPos, 0, "plays 0 order positions"},
      {"an order naming a missing pattern", OrderListPos, 33, "plays pattern 33, but the patterns are 0..0"},
      {"a pattern naming a missing track", PatternTablePos + 4, 6, "channel 2 names track 6"},
  };
  for (const Case& c : cases) {
    // A fresh copy each time keeps one case's damage out of the next.
    std::vector<std::uint8_t> bad = good;
    if (c.value < 0) {
      bad.push_back(0x81);
    } else {
      bad[c.pos] = static_cast<std::uint8_t>(c.value);
    }
    songc::Song song;
    std::string error;
    EXPECT_FALSE(songc::UnpackSong(bad, song, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    std::string text;
    // The one-step entry point must refuse the same bytes with the same reason.
    EXPECT_FALSE(songc::DecompileModule(bad, text, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  std::string text, error;
  ASSERT_TRUE(songc::DecompileModule(good, text, error)) << error;
  EXPECT_NE(text.find("00 C-2 01 ..."), std::string::npos) << text;
}

}  // namespace
