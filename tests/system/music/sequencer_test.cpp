// The row sequencer: row timing, track decoding, channel updates, jumps,
// the order list.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "music/engine.h"
#include "music/opl.h"
#include "music/sequencer.h"

namespace musictest {
namespace {

std::vector<std::uint8_t> Bytes(const Entry& event) {
  const auto e = EncodeEvent(event);
  return {e.begin(), e.end()};
}

ModuleBuilder WithInstruments() {
  return std::move(ModuleBuilder().Instrument(1, TestInstrument(false)).Instrument(2, TestInstrument(true)));
}

class SequencerTest : public EngineTest {
 protected:
  // Register writes of each of the next n ticks.
  std::vector<std::size_t> WritesPerTick(int n) {
    TakeWrites();
    std::vector<std::size_t> counts;
    for (int i = 0; i < n; ++i) {
      Tick();
      counts.push_back(TakeWrites().size());
    }
    return counts;
  }
};

TEST_F(SequencerTest, RowsComeEverySpeedTicksFromTheSixth) {
  Start(WithInstruments().Pattern(0, {1}).TrackAt(1, {{0, Event(1, 0, 1)}, {1, Event(2, 0, 1)}}));
  EXPECT_EQ(WritesPerTick(12), (std::vector<std::size_t>{0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 16}));
  EXPECT_EQ(state.RowPos, 2);
  EXPECT_EQ(state.TickCountdown, 6);
}

TEST_F(SequencerTest, RunByteEmptiesRowsAndStopsTheEffects) {
  // Row 0: a slide up on channel 0; then a run byte; then the slide again.
  struct Case {
    std::uint8_t runByte;
    int rows;  // rows the run covers
  };
  for (const Case& c : {Case{0x83, 3}, Case{0x81, 1}, Case{0x80, 1}}) {
    SCOPED_TRACE(int{c.runByte});
    std::vector<std::uint8_t> track = Bytes(Event(1, 2, 1, 1, 3));
    track.push_back(c.runByte);
    const auto slide = Bytes(Command(1, 3));
    track.insert(track.end(), slide.begin(), slide.end());
    track.push_back(0xFF);
    Start(WithInstruments().Pattern(0, {1}).RawTrack(1, track));

    FirstRow();
    EXPECT_EQ(WritesPerTick(5), std::vector<std::size_t>(5, 2));  // the slide's pitch
    for (int row = 1; row <= c.rows; ++row) {
      EXPECT_EQ(WritesPerTick(6), std::vector<std::size_t>(6, 0)) << "row " << row;
      EXPECT_EQ(state.EmptyRows[0], 0x80 | (c.rows - row));
    }
    // The next entry, a slide (its row tick also writes the levels: an
    // event without a note).
    EXPECT_EQ(WritesPerTick(6), (std::vector<std::size_t>{4, 2, 2, 2, 2, 2}));
    EXPECT_EQ(state.EmptyRows[0], 0);
  }
}

TEST_F(SequencerTest, OfJumpAndBreakOnOneRowTheHigherChannelWins) {
  struct Case {
    Entry channel2, channel6;
    std::uint8_t order, row;
  };
  for (const Case& c : {Case{Command(5, 2), Command(6, 3), 1, 3}, Case{Command(6, 3), Command(5, 2), 2, 0}}) {
    Start(ModuleBuilder()
              .Order({0, 1, 2})
              .Pattern(0, {0, 0, 2, 0, 0, 0, 6})
              .TrackAt(2, {{10, c.channel2}})
              .TrackAt(6, {{10, c.channel6}}));
    SkipToRow(10);
    Tick();
    EXPECT_EQ(state.OrderPos, c.order);
    EXPECT_EQ(state.RowPos, c.row);
  }
}

TEST_F(SequencerTest, JumpToRowZeroSetsUpThePatternOnTheNextRowTick) {
  Start(WithInstruments()
            .Order({0, 1})
            .Pattern(0, {1})
            .Pattern(1, {3})
            .TrackAt(1, {{10, Command(5, 1)}})
            .TrackAt(3, {{0, Event(4, 4, 1)}}));
  SkipToRow(10);
  Tick();
  EXPECT_EQ(state.OrderPos, 1);
  EXPECT_EQ(state.RowPos, 0);
  // Untouched until then: channel 0 just past its event, channel 1 in the
  // run of track 0 that began at row 0.
  EXPECT_EQ(state.TrackPos[0], state.TrackTable[1] + 4);
  EXPECT_EQ(state.EmptyRows[0], 0);
  EXPECT_EQ(state.TrackPos[1], state.TrackTable[0] + 1);
  EXPECT_EQ(state.EmptyRows[1], 0xBF - 10);

  EXPECT_EQ(WritesPerTick(6), (std::vector<std::size_t>{0, 0, 0, 0, 0, 16}));
  EXPECT_EQ(Ch(0).Note, 4);
  EXPECT_EQ(state.TrackPos[0], state.TrackTable[3] + 3);
}

TEST_F(SequencerTest, JumpAtOrPastSongLengthRestartsTheSong) {
  struct Case {
    Entry jump;
    std::uint8_t order, row;  // where the jump stands
  };
  for (const Case& c : {Case{Command(5, 2), 0, 7}, Case{Command(5, 127), 0, 7}, Case{Command(6, 20), 1, 5}}) {
    SCOPED_TRACE(c.order);
    std::map<int, Entry> jumpTrack{{c.row, c.jump}};
    Start(WithInstruments()
              .Order({0, 1})
              .Pattern(0, {1, 2})
              .Pattern(1, {1, 3})
              .TrackAt(1, {{0, Event(9, 1, 1)}})
              .TrackAt(2, c.order == 0 ? jumpTrack : std::map<int, Entry>{})
              .TrackAt(3, c.order == 1 ? jumpTrack : std::map<int, Entry>{}));
    SkipToRow(64 * c.order + c.row);
    Tick();
    EXPECT_EQ(state.OrderPos, 0);
    EXPECT_EQ(state.RowPos, 0);
    // The next row is row 0 of the first order position.
    Ch(0).Note = 0;
    NextRow();
    EXPECT_EQ(Ch(0).Note, 9);
  }
}

TEST_F(SequencerTest, BreakPositionsEveryChannelAtItsRow) {
  Start(WithInstruments()
            .Order({0, 1})
            .Pattern(0, {1, 2})
            .Pattern(1, {3, 4, 5})
            .TrackAt(1, {{3, Command(6, 16)}})
            .TrackAt(2, {{0, Event(1, 0, 1)}, {3, Command(1, 2)}})
            .Track(3, {Event(1, 1, 1), Event(2, 1, 1), Event(3, 1, 1), Empty(10), Event(4, 1, 1), Empty(5),
                       Event(9, 1, 1)})
            .TrackAt(4, {{16, Event(7, 1, 1)}})
            .TrackAt(5, {{15, Event(5, 1, 1)}, {17, Event(6, 1, 1)}}));
  SkipToRow(3);
  Tick();
  EXPECT_EQ(state.OrderPos, 1);
  EXPECT_EQ(state.RowPos, 16);
  // Channel 0 stands inside the five-row run at rows 14..18, with rows 16,
  // 17 and 18 to come; channel 1 at its event; channel 2 past its event at
  // row 15, before the run at 16.
  EXPECT_EQ(state.TrackPos[0], state.TrackTable[3] + 14);
  EXPECT_EQ(state.EmptyRows[0], 0x83);
  EXPECT_EQ(state.TrackPos[1], state.TrackTable[4] + 1);
  EXPECT_EQ(state.EmptyRows[1], 0x80);
  EXPECT_EQ(state.TrackPos[2], state.TrackTable[5] + 4);
  EXPECT_EQ(state.EmptyRows[2], 0x80);
  // Channel 1's slide of the break's row stops with the break.
  EXPECT_EQ(WritesPerTick(5), std::vector<std::size_t>(5, 0));

  // The rows skipped are not played: channels 0 and 2 have no note yet.
  Tick();  // row 16
  EXPECT_EQ(Ch(1).Note, 7);
  EXPECT_EQ(Ch(0).Note, 0);
  EXPECT_EQ(Ch(2).Note, 0);
  NextRow();  // row 17
  EXPECT_EQ(Ch(2).Note, 6);
  NextRow();  // row 18
  EXPECT_EQ(Ch(0).Note, 0);
  NextRow();  // row 19
  EXPECT_EQ(Ch(0).Note, 9);
}

TEST_F(SequencerTest, BreakRowIsTheParameterAnd3Fh) {
  struct Case {
    std::uint8_t param, row;
  };
  for (const Case& c : {Case{16, 16}, Case{70, 6}, Case{63, 63}, Case{64, 0}}) {
    Start(ModuleBuilder().Order({0, 0}).Pattern(0, {1}).TrackAt(1, {{2, Command(6, c.param)}}));
    SkipToRow(2);
    Tick();
    EXPECT_EQ(state.OrderPos, 1) << int{c.param};
    EXPECT_EQ(state.RowPos, c.row) << int{c.param};
  }
}

TEST_F(SequencerTest, SpeedCommandAppliesToItsOwnRow) {
  for (int speed : {1, 3, 12, 31}) {
    SCOPED_TRACE(speed);
    Start(WithInstruments()
              .Pattern(0, {1, 2})
              .TrackAt(1, {{0, Command(7, static_cast<std::uint8_t>(speed))}})
              .TrackAt(2, {{1, Event(1, 0, 1)}, {2, Event(1, 0, 1)}}));
    FirstRow();
    EXPECT_EQ(state.Speed, speed);
    std::vector<std::size_t> expected(static_cast<std::size_t>(2 * speed), 0);
    expected[speed - 1] = 16;      // row 1
    expected[2 * speed - 1] = 16;  // row 2
    EXPECT_EQ(WritesPerTick(2 * speed), expected);
  }
}

TEST_F(SequencerTest, PerTickEffectLastsWhileTheRowsCarryItsCommand) {
  Start(WithInstruments().Pattern(0, {1}).Track(1, {
                                                       Event(1, 2, 1, 1, 4),  // slide up
                                                       Command(1, 4),         // goes on
                                                       Empty(1),              // stops on an empty row
                                                       Command(1, 4),         //
                                                       Command(0, 0),  // and on another command, even the plain event
                                                       Command(1, 4),  //
                                                       Command(2, 4),  // replaced by a slide down
                                                   }));
  // Effect ticks of each row that write a pitch.
  std::vector<std::size_t> effectTicksWithWrites;
  SkipToRow(0);
  for (int row = 0; row < 7; ++row) {
    Tick();  // the row tick
    std::size_t n = 0;
    for (std::size_t writes : WritesPerTick(5)) n += writes != 0;
    effectTicksWithWrites.push_back(n);
  }
  EXPECT_EQ(effectTicksWithWrites, (std::vector<std::size_t>{5, 5, 0, 5, 0, 5, 5}));
}

TEST_F(SequencerTest, NoteWithoutInstrumentChangesTheNoteAndStartsNothing) {
  Start(WithInstruments().Pattern(0, {1}).Track(1, {Event(5, 3, 1, 1, 2), Event(8, 2, 0)}));
  FirstRow();
  Tick(5);
  EXPECT_EQ(Ch(0).PitchOffset, 12);
  EXPECT_EQ(WritesPerTick(6), std::vector<std::size_t>(6, 0));  // the old note sounds on
  EXPECT_EQ(Ch(0).Note, 8);
  EXPECT_EQ(Ch(0).Octave, 2);
  EXPECT_EQ(Ch(0).PitchOffset, 0);
  EXPECT_EQ(Ch(0).Instrument, 1);
}

TEST_F(SequencerTest, InstrumentWithoutNoteSetsFullVolumeAtOnce) {
  Start(WithInstruments().Pattern(0, {1}).Track(1, {Event(5, 3, 1), Command(4, 20), Event(0, 0, 2)}));
  FirstRow();
  NextRow();
  EXPECT_EQ(Ch(0).Volume, 20);
  TakeWrites();
  NextRow();
  EXPECT_EQ(Ch(0).Instrument, 2);
  EXPECT_EQ(Ch(0).Volume, 63);
  EXPECT_EQ(Ch(0).Note, 5);
  // Just the levels at volume 63; instrument 2 has the connection bit.
  EXPECT_EQ(TakeWrites(), (std::vector<RegisterWrite>{{0x43, 0x45}, {0x40, 0x8A}}));
}

TEST_F(SequencerTest, TonePortamentoNeverStartsItsNote) {
  Start(WithInstruments().Pattern(0, {1}).Track(1, {Event(5, 3, 1), Event(12, 3, 1, 8, 10)}));
  FirstRow();
  Tick(5);
  TakeWrites();
  Tick();
  const std::vector<RegisterWrite> writes = TakeWrites();
  // The levels (a named instrument without a started note), then one
  // portamento step; no key-off, no instrument programming.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].index, 0x43);
  EXPECT_EQ(writes[1].index, 0x40);
  EXPECT_EQ(LastPitch(writes, 0), NotePitch(5, 3) + 10);
  EXPECT_EQ(Ch(0).Note, 5);
  EXPECT_EQ(Ch(0).PortaTarget, NotePitch(12, 3));
}

TEST_F(SequencerTest, OrderListWrapsAfterItsLastPosition) {
  Start(WithInstruments()
            .Order({0, 1, 7})
            .SongLength(2)
            .Pattern(0, {1})
            .Pattern(1, {2})
            .TrackAt(1, {{0, Event(3, 1, 1)}})
            .TrackAt(2, {{0, Command(4, 30)}}));
  // Row r of order position o plays on tick 6 + 6 (64 o + r).
  Tick(6 + 6 * 64 - 1);
  EXPECT_EQ(Ch(0).Volume, 63);
  Tick();
  EXPECT_EQ(Ch(0).Volume, 30);
  EXPECT_EQ(state.OrderPos, 1);
  Tick(6 * 64 - 1);
  EXPECT_EQ(state.OrderPos, 0);
  EXPECT_EQ(state.RowPos, 0);
  TakeWrites();
  Tick();
  EXPECT_EQ(TakeWrites().size(), 16u);  // order position 0, row 0 again
  EXPECT_EQ(Ch(0).Volume, 63);
}

TEST_F(SequencerTest, TheWrapKeepsSpeedEffectMemoryVolumesAndInstruments) {
  // Order position 0 leans on what the song set before it wraps: channel 0
  // turns its volume up by one on every tick, channel 1 glides at the last
  // speed it was given, naming instrument 2 on the way. On the first pass
  // there is nothing yet; then rows 1 to 3 give instrument 1 and volume 20
  // to channel 0, speed 3 to the song and a slide of 7 to channel 1, and
  // order position 1 is silent.
  Start(WithInstruments()
            .Order({0, 1})
            .Pattern(0, {1, 3})
            .Pattern(1, {0, 0})
            .Track(1, {Command(9, 21), Event(1, 1, 1), Command(4, 20), Command(7, 3)})
            .Track(3, {Event(5, 2, 2, 8, 0), Event(1, 2, 1), Command(1, 7)}));
  FirstRow();
  while (!(state.OrderPos == 1 && state.RowPos == 63)) NextRow();
  const PlayerState before = state;
  NextRow();  // the last row, and the wrap
  ASSERT_EQ(state.OrderPos, 0);
  ASSERT_EQ(state.RowPos, 0);
  EXPECT_EQ(state.Speed, 3);
  EXPECT_EQ(std::memcmp(state.ChannelState, before.ChannelState, sizeof state.ChannelState), 0);
  EXPECT_EQ(std::memcmp(state.CarrierLevel, before.CarrierLevel, sizeof state.CarrierLevel), 0);
  EXPECT_EQ(std::memcmp(state.ModulatorLevel, before.ModulatorLevel, sizeof state.ModulatorLevel), 0);
  ASSERT_EQ(Ch(0).Volume, 20);
  ASSERT_EQ(Ch(1).PortaSpeed, 7);

  // Row 0 again. Channel 0's levels are its own instrument's at each new
  // volume: instrument 1 has no connection bit, so the modulator's level
  // stays whatever instrument the last event decoded named (2, channel 1's).
  const auto levels = [](int volume) {
    return std::vector<RegisterWrite>{{0x43, static_cast<std::uint8_t>(0x40 | ((63 - VolumeCurve[volume]) + 5))},
                                      {0x40, 0x8A}};
  };
  TakeWrites();
  NextRow();
  const std::vector<RegisterWrite> rowTick = TakeWrites();
  // The row without a note sets the levels at once, then turns them up.
  std::vector<RegisterWrite> expected = levels(20);
  for (const RegisterWrite& w : levels(21)) expected.push_back(w);
  ASSERT_GE(rowTick.size(), 4u);
  EXPECT_EQ(std::vector<RegisterWrite>(rowTick.begin(), rowTick.begin() + 4), expected);
  EXPECT_EQ(Ch(0).Volume, 21);
  EXPECT_EQ(Ch(1).Instrument, 2);
  EXPECT_EQ(Ch(1).PortaSpeed, 7);
  const std::int16_t glideFrom = Ch(1).PitchOffset;
  for (int t = 1; t < 3; ++t) {
    Tick();
    const std::vector<RegisterWrite> writes = TakeWrites();
    ASSERT_GE(writes.size(), 2u) << t;
    EXPECT_EQ(std::vector<RegisterWrite>(writes.begin(), writes.begin() + 2), levels(21 + t)) << t;
    EXPECT_EQ(Ch(1).PitchOffset, glideFrom + 7 * t) << t;
    EXPECT_EQ(state.RowPos, 1) << t;
  }
  // Three ticks a row still.
  Tick();
  EXPECT_EQ(state.RowPos, 2);
}

TEST_F(SequencerTest, UndefinedTracksReadFromTheStartOfTheImage) {
  Start(ModuleBuilder().Pattern(0, {0, 9, 600}));
  SetupPattern();
  EXPECT_NE(state.TrackPos[0], 0);
  EXPECT_EQ(state.TrackPos[1], 0);  // no record defines track 9
  EXPECT_EQ(state.TrackPos[2], 0);  // past the table
  Tick(6 * 64 * 8);                 // plays the title as track data, harmlessly
}

TEST_F(SequencerTest, TrackRunningOffTheImageReadsEmptyEvents) {
  // Track 1 is the last record, a single slide event, cut off there.
  const auto module = ModuleBuilder().Pattern(0, {1}).RawTrack(1, Bytes(Command(1, 9))).Build();
  Start(module);
  FirstRow();
  EXPECT_EQ(Ch(0).Command, 1);
  NextRow();
  EXPECT_EQ(state.TrackPos[0], module.size() + 3);
  EXPECT_EQ(Ch(0).Command, 0);
  EXPECT_EQ(Ch(0).Parameter, 0);
  Tick(6 * 64 * 2);
}

TEST_F(SequencerTest, PlayLeavesTheSongImageAsItWas) {
  const std::vector<std::uint8_t> module = DenseModule();
  Start(module);
  Tick(6 * 64 * 10);
  EXPECT_GT(TakeWrites().size(), 10000u);
  EXPECT_EQ(song, module);
  // Order positions 0..3, then 1..3 twice; the last row's jump leads back
  // to position 1.
  EXPECT_EQ(state.OrderPos, 1);
}

}  // namespace
}  // namespace musictest
