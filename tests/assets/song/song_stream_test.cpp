// The embedded song as the engine plays it: the register stream of its
// whole length, from the start to where it loops, against a fingerprint,
// and the row the engine plays at every row tick against the song's own
// order list and patterns, through the jump that makes it loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine_fixture.h"
#include "music/songdata.h"
#include "tools/songc/song_module.h"

namespace {

using musictest::EngineTest;

// FNV-1a over 64 bits of every register write of the song's whole length:
// its tick, register and value. A deliberate change to the song or to the
// engine's output changes it; the test then prints the new value to put
// here (run build/tests/assets/song/song_tests --gtest_filter='SongStream.*').
constexpr std::uint64_t StreamFingerprint = 0x63390C217DAEF1BDull;

struct RowTick {
  int tick, order, row;
  friend bool operator==(const RowTick&, const RowTick&) = default;
};

std::ostream& operator<<(std::ostream& out, const RowTick& r) {
  return out << "tick " << r.tick << ": order " << r.order << " row " << r.row;
}

// The rows of the song in the order they play, read from the module: each
// order position's pattern row by row, a position jump (command 5) or a
// pattern break (6) after its row, speeds (7 with 1..31) from their row on.
// Ends with the first row played after a jump back: the loop.
struct Playlist {
  std::vector<RowTick> rows;
  RowTick loopFrom{}, loopTo{};
};

Playlist SongPlaylist(const songc::Song& song, int firstRowTick, int speed) {
  Playlist list;
  int order = 0, row = 0, tick = firstRowTick;
  for (int guard = 0; guard < 100000; ++guard) {
    list.rows.push_back({tick, order, row});
    const auto& pattern = song.patterns.at(song.orderList.at(static_cast<std::size_t>(order)));
    int nextOrder = -1, nextRow = 0;
    for (int c = 0; c < songc::Channels; ++c) {
      const songc::Track* track = song.FindTrack(pattern[static_cast<std::size_t>(c)]);
      if (!track) continue;
      const songc::Row& r = track->rows[static_cast<std::size_t>(row)];
      if (r.empty) continue;
      if (r.event.command == 5) nextOrder = r.event.param, nextRow = 0;
      if (r.event.command == 6) nextOrder = order + 1, nextRow = r.event.param;
      if (r.event.command == 7 && r.event.param >= 1 && r.event.param <= 31) speed = r.event.param;
    }
    tick += speed;
    if (nextOrder < 0) {
      nextOrder = order, nextRow = row + 1;
      if (nextRow == RowsPerTrack) nextOrder = order + 1, nextRow = 0;
    }
    if (nextOrder >= song.songLength) nextOrder = 0, nextRow = 0;
    if (nextOrder < order || (nextOrder == order && nextRow <= row)) {
      list.loopFrom = list.rows.back();
      list.loopTo = {tick, nextOrder, nextRow};
      list.rows.push_back(list.loopTo);
      return list;
    }
    order = nextOrder, row = nextRow;
  }
  return list;
}

class SongStream : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::string error;
    ASSERT_TRUE(songc::UnpackSong(std::vector<std::uint8_t>(SongData, SongData + SongSize), song, error)) << error;
    Start(std::vector<std::uint8_t>(SongData, SongData + SongSize));
  }

  // Plays until `lastTick`, noting each row tick's row and every write.
  void PlayTo(int lastTick) {
    for (int tick = 1; tick <= lastTick; ++tick) {
      // The tick that brings the countdown to 0 plays the row the state
      // points at.
      if (state.TickCountdown == 1) played.push_back({tick, state.OrderPos, state.RowPos});
      Tick();
      for (const musictest::RegisterWrite& w : TakeWrites()) {
        fingerprint = (fingerprint ^ static_cast<std::uint64_t>(tick & 0xFF)) * Prime;
        fingerprint = (fingerprint ^ static_cast<std::uint64_t>(tick >> 8)) * Prime;
        fingerprint = (fingerprint ^ w.index) * Prime;
        fingerprint = (fingerprint ^ w.value) * Prime;
        ++writes;
      }
    }
  }

  static constexpr std::uint64_t Prime = 0x100000001B3ull;
  songc::Song song;
  std::vector<RowTick> played;
  std::uint64_t fingerprint = 0xCBF29CE484222325ull;
  std::size_t writes = 0;
};

TEST_F(SongStream, EveryRowPlaysOnItsTickThroughTheLoop) {
  const Playlist list = SongPlaylist(song, 6, 6);  // the first row tick is the sixth, at speed 6
  ASSERT_GT(list.rows.size(), 1u);
  PlayTo(list.rows.back().tick);
  EXPECT_EQ(played, list.rows);
  // The song loops from the last row of its last order position back to
  // the start of an earlier one.
  EXPECT_EQ(list.loopFrom.order, song.songLength - 1);
  EXPECT_EQ(list.loopFrom.row, RowsPerTrack - 1);
  EXPECT_LT(list.loopTo.order, list.loopFrom.order);
  EXPECT_EQ(list.loopTo.row, 0);
  EXPECT_EQ(list.loopTo.tick - list.loopFrom.tick, 6);
  std::printf("the song loops at tick %d, order %d row %d, back to order %d row %d at tick %d\n", list.loopFrom.tick,
              list.loopFrom.order, list.loopFrom.row, list.loopTo.order, list.loopTo.row, list.loopTo.tick);
}

TEST_F(SongStream, TheWholeSongWritesTheRegistersAsBefore) {
  const Playlist list = SongPlaylist(song, 6, 6);
  // The whole song: every tick up to the row the loop comes back to.
  PlayTo(list.loopTo.tick);
  EXPECT_GT(writes, 10000u);
  char now[32];
  std::snprintf(now, sizeof now, "0x%016llXull", static_cast<unsigned long long>(fingerprint));
  EXPECT_EQ(fingerprint, StreamFingerprint)
      << "the register stream of the song's " << list.loopTo.tick << " ticks has changed; its fingerprint now: " << now;
}

}  // namespace
