// The module format: bounded reads of the image and the track table.
#include <gtest/gtest.h>

#include <cstring>

#include "music/module.h"
#include "music/songdata.h"
#include "music/state.h"
#include "support/module_builder.h"

namespace musictest {
namespace {

// The position of the first record's track number in a module built with
// patterns 0..lastPattern.
std::uint16_t FirstRecordPos(int lastPattern) { return static_cast<std::uint16_t>(1072 + 18 * (lastPattern + 1) + 2); }

PlayerState TrackTableOf(const std::vector<std::uint8_t>& module) {
  PlayerState state;
  std::memset(&state, 0, sizeof state);
  BuildTrackTable(SongImage{module.data(), module.size()}, state);
  return state;
}

TEST(SongImage, ReadsPastTheEndAreZeroAndPositionsWrap) {
  const std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  const SongImage song{bytes, sizeof bytes};
  EXPECT_EQ(SongByte(song, 3), 0x44);
  EXPECT_EQ(SongByte(song, 4), 0x00);
  EXPECT_EQ(SongByte(song, 0xFFFF), 0x00);
  EXPECT_EQ(SongWord(song, 0), 0x2211);
  EXPECT_EQ(SongWord(song, 3), 0x0044);
  // The second byte of a word at FFFFh is the one at 0, as in a segment.
  std::vector<std::uint8_t> large(65536, 0);
  large[0xFFFF] = 0xAB;
  large[0] = 0xCD;
  EXPECT_EQ(SongWord(SongImage{large.data(), large.size()}, 0xFFFF), 0xCDAB);
}

TEST(BuildTrackTable, RecordsStartAfterTheirTrackNumbers) {
  // Record sizes: 3 events and a run (10 bytes); one run byte; a run of 63
  // rows and an event (4 bytes: a run byte 80h|n counts n rows, not n + 1).
  const auto module = ModuleBuilder()
                          .Track(5, {Event(1, 0, 1), Event(2, 0, 1), Event(3, 0, 1)})
                          .RawTrack(7, {0xC0})
                          .RawTrack(575, {0xBF, 0x00, 0x00, 0x00})
                          .RawTrack(9, {0xC0})
                          .Build();
  const PlayerState state = TrackTableOf(module);
  const std::uint16_t first = FirstRecordPos(0);
  EXPECT_EQ(state.TrackTable[0], first + 2);  // the builder's empty track 0, one byte
  EXPECT_EQ(state.TrackTable[5], first + 5);
  EXPECT_EQ(state.TrackTable[7], first + 17);
  EXPECT_EQ(state.TrackTable[575], first + 20);
  EXPECT_EQ(state.TrackTable[9], first + 26);
  int defined = 0;
  for (std::uint16_t entry : state.TrackTable) defined += entry != 0;
  EXPECT_EQ(defined, 5);
}

TEST(BuildTrackTable, RecordEndsAtTheEntryThatReachesOrPassesRow64) {
  struct Case {
    std::vector<std::uint8_t> track;
    std::uint16_t length;  // bytes of the record after its number
  };
  for (const Case& c : {
           Case{{0xC0}, 1},        // one run of 64 empty rows
           Case{{0xBF, 0x82}, 2},  // 63 + 2 rows: passes 64
           Case{{0xFF}, 1},        // 127 rows in one byte
           Case{{0xA0, 0xA0}, 2},  //
           Case{{0x80, 0xBF}, 2},  // 80h (outside the format) counts as one row
       }) {
    const auto module = ModuleBuilder().RawTrack(1, c.track).RawTrack(2, {0xC0}).Build();
    const PlayerState state = TrackTableOf(module);
    EXPECT_EQ(state.TrackTable[2] - state.TrackTable[1], c.length + 2) << int{c.track[0]};
  }
}

TEST(BuildTrackTable, LaterRecordOfTheSameNumberWins) {
  const auto module = ModuleBuilder().RawTrack(3, {0xC0}).RawTrack(3, {0xC0}).Build();
  EXPECT_EQ(TrackTableOf(module).TrackTable[3], FirstRecordPos(0) + 2 + 3 + 3);
}

TEST(BuildTrackTable, OutOfFormatRecordsStayInsideTheTableAndTheImage) {
  // A track number above 575 is walked but recorded nowhere, and the record
  // after it is still found.
  auto module = ModuleBuilder().RawTrack(0xFFFF, {0xC0}).RawTrack(4, {0xC0}).Build();
  PlayerState state = TrackTableOf(module);
  EXPECT_EQ(state.TrackTable[4], FirstRecordPos(0) + 2 + 3 + 3);

  // A TrackCount past the records present: reading stops at the end of the
  // image, leaving the tracks that are there.
  const std::uint16_t countPos = FirstRecordPos(0) - 2;
  module[countPos] = 0xFF;
  module[countPos + 1] = 0xFF;
  state = TrackTableOf(module);
  EXPECT_EQ(state.TrackTable[4], FirstRecordPos(0) + 2 + 3 + 3);
  EXPECT_EQ(state.TrackTable[0], FirstRecordPos(0) + 2);
}

TEST(BuildTrackTable, EmbeddedSongDefinesItsHundredAndOneTracks) {
  std::vector<std::uint8_t> song(SongData, SongData + SongSize);
  const PlayerState state = TrackTableOf(song);
  int defined = 0;
  for (int n = 0; n < TrackNumbers; ++n) {
    if (state.TrackTable[n] != 0) {
      ++defined;
      EXPECT_LE(n, 134);
      EXPECT_GE(state.TrackTable[n], 1346);
      EXPECT_LT(state.TrackTable[n], SongSize);
    }
  }
  EXPECT_EQ(defined, 101);
  // Every track a pattern names is defined.
  for (int p = 0; p <= song[933]; ++p) {
    for (int c = 0; c < 9; ++c) {
      const int track = song[1072 + 18 * p + 2 * c] | song[1073 + 18 * p + 2 * c] << 8;
      EXPECT_NE(state.TrackTable[track], 0) << "pattern " << p << " channel " << c;
    }
  }
}

}  // namespace
}  // namespace musictest
