// The effect commands, row by row and tick by tick.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "music/engine.h"
#include "music/opl.h"

namespace musictest {
namespace {

int Pitch(std::uint8_t note, std::uint8_t octave) { return NotePitch(note, octave); }

// Channel 0 plays track 1; the other channels are silent.
class EffectsTest : public EngineTest {
 protected:
  void Play(const std::vector<Entry>& rows, std::uint8_t mode = 1) {
    Start(ModuleBuilder().Instrument(1, TestInstrument()).Pattern(0, {1}).Track(1, rows), mode);
  }

  // The pitch written to channel 0 at each tick of a row (-1: none).
  std::vector<int> RowPitches(int row) {
    std::vector<int> pitches;
    for (const auto& writes : RowWrites(row)) pitches.push_back(LastPitch(writes, 0));
    return pitches;
  }

  // Channel 0's volume after each tick of a row.
  std::vector<int> RowVolumes(int row) {
    SkipToRow(row);
    std::vector<int> volumes;
    for (int t = 0; t < 6; ++t) {
      Tick();
      volumes.push_back(Ch(0).Volume);
    }
    return volumes;
  }
};

TEST_F(EffectsTest, ArpeggioStepsThroughNoteAndBothOffsets) {
  struct Case {
    std::uint8_t note, octave, param;
    std::vector<int> pitches;  // row tick (the note-on), then the effect ticks
  };
  const std::vector<Case> cases{
      // The song's arpeggio with the fifth: note 8 + 7 is note 3 an octave up.
      {8, 1, 7, {Pitch(8, 1), Pitch(8, 1), Pitch(8, 1), Pitch(3, 2), Pitch(8, 1), Pitch(8, 1)}},
      {1, 0, 47, {Pitch(1, 0), Pitch(1, 0), Pitch(5, 0), Pitch(8, 0), Pitch(1, 0), Pitch(5, 0)}},
      {12, 6, 7, {Pitch(12, 6), Pitch(12, 6), Pitch(12, 6), Pitch(7, 7), Pitch(12, 6), Pitch(12, 6)}},
      // Past the top octave: the top note.
      {12, 7, 7, {2713, 2713, 2713, 2713, 2713, 2713}},
      {10, 7, 34, {Pitch(10, 7), Pitch(10, 7), 2713, 2713, Pitch(10, 7), 2713}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.note} << "/" << int{c.octave} << " " << int{c.param});
    Play({Event(c.note, c.octave, 1, 0, c.param)});
    EXPECT_EQ(RowPitches(0), c.pitches);
  }
}

TEST_F(EffectsTest, ArpeggioWithParameterZeroIsAPlainNote) {
  Play({Event(5, 2, 1, 0, 0)});
  EXPECT_EQ(RowPitches(0), (std::vector<int>{Pitch(5, 2), -1, -1, -1, -1, -1}));
}

TEST_F(EffectsTest, ArpeggioRestartsEachRowAndKeepsThePitchOffset) {
  Play({Event(1, 3, 1, 1, 10), Command(0, 12), Command(0, 12)});
  RowPitches(0);  // the slide leaves an offset of 60
  const int base = Pitch(1, 3) + 60;
  const int up1 = Pitch(2, 3) + 60, up2 = Pitch(3, 3) + 60;
  EXPECT_EQ(RowPitches(1), (std::vector<int>{-1, base, up1, up2, base, up1}));
  EXPECT_EQ(RowPitches(2), (std::vector<int>{-1, base, up1, up2, base, up1}));
}

TEST_F(EffectsTest, SlidesStopAtBothLimits) {
  struct Case {
    std::uint8_t note, octave, command, param;
    std::vector<int> pitches;
    int endPitch;  // base + PitchOffset after the row
  };
  const int b = Pitch(11, 7);  // 2,677
  const std::vector<Case> cases{
      {5,
       2,
       1,
       5,
       {Pitch(5, 2) + 5, Pitch(5, 2) + 10, Pitch(5, 2) + 15, Pitch(5, 2) + 20, Pitch(5, 2) + 25, Pitch(5, 2) + 30},
       Pitch(5, 2) + 30},
      {5,
       2,
       2,
       90,
       {Pitch(5, 2) - 90, Pitch(5, 2) - 180, Pitch(5, 2) - 270, Pitch(5, 2) - 360, Pitch(5, 2) - 450,
        Pitch(5, 2) - 540},
       Pitch(5, 2) - 540},
      {11, 7, 1, 10, {b + 10, b + 20, b + 30, 2713, 2713, 2713}, 2713},
      {12, 7, 1, 1, {2713, 2713, 2713, 2713, 2713, 2713}, 2713},
      {2, 0, 2, 3, {18, 15, 12, 9, 6, 3}, 3},
      {1, 0, 2, 5, {0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.note} << "/" << int{c.octave} << " cmd " << int{c.command});
    Play({Event(c.note, c.octave, 1), Command(c.command, c.param)});
    EXPECT_EQ(RowPitches(1), c.pitches);
    EXPECT_EQ(Pitch(c.note, c.octave) + Ch(0).PitchOffset, c.endPitch);
  }
}

TEST_F(EffectsTest, SlideUpFromTheBottomStartsAtZero) {
  Play({Event(1, 0, 1), Command(2, 5), Command(1, 5)});
  RowPitches(1);
  EXPECT_EQ(RowPitches(2), (std::vector<int>{5, 10, 15, 20, 25, 30}));
}

TEST_F(EffectsTest, TonePortamentoMovesToItsTargetBothWays) {
  struct Case {
    Entry from, porta;
    std::vector<int> pitches;
  };
  const int low = Pitch(1, 2), high = Pitch(5, 2);  // 689, 778
  const std::vector<Case> cases{
      {Event(1, 2, 1), Event(5, 2, 0, 8, 30), {low + 30, low + 60, high, high, high, high}},
      {Event(5, 2, 1), Event(1, 2, 0, 8, 30), {high - 30, high - 60, low, low, low, low}},
      // Already there: the pitch is still written on every step.
      {Event(5, 2, 1), Event(5, 2, 0, 8, 30), {high, high, high, high, high, high}},
      // A step that would take the pitch below 0 ends on the target.
      {Event(3, 0, 1),
       Event(2, 0, 0, 8, 90),
       {Pitch(2, 0), Pitch(2, 0), Pitch(2, 0), Pitch(2, 0), Pitch(2, 0), Pitch(2, 0)}},
  };
  for (const Case& c : cases) {
    Play({c.from, c.porta});
    EXPECT_EQ(RowPitches(1), c.pitches);
    EXPECT_EQ(Ch(0).Note, c.from.note);
  }
}

TEST_F(EffectsTest, TonePortamentoSpeedIsTheLastNonZeroParameter) {
  // A set-volume value, then a portamento with parameter 0, then a row
  // without a note that keeps stepping at the same speed.
  Play({Event(1, 2, 1), Command(4, 20), Event(5, 2, 0, 8, 0), Command(8, 0)});
  const int from = Pitch(1, 2);
  EXPECT_EQ(RowPitches(2), (std::vector<int>{from + 20, from + 40, from + 60, from + 80, Pitch(5, 2), Pitch(5, 2)}));
  EXPECT_EQ(Ch(0).PortaSpeed, 20);
  EXPECT_EQ(RowPitches(3), (std::vector<int>{-1, Pitch(5, 2), Pitch(5, 2), Pitch(5, 2), Pitch(5, 2), Pitch(5, 2)}));
}

TEST_F(EffectsTest, VolumeCommands) {
  struct Case {
    Entry command;
    std::vector<int> volumes;
  };
  const std::vector<Case> cases{
      {Command(4, 20), {20, 20, 20, 20, 20, 20}},
      {Command(4, 0), {0, 0, 0, 0, 0, 0}},
      {Command(4, 100), {63, 63, 63, 63, 63, 63}},  // above 63: full volume
      {Command(9, 23), {43, 46, 49, 52, 55, 58}},   // slide up on every tick
      {Command(9, 29), {49, 58, 63, 63, 63, 63}},
      {Command(9, 34), {36, 32, 28, 24, 20, 16}},  // slide down on every tick
      {Command(9, 39), {31, 22, 13, 4, 0, 0}},
      {Command(9, 45), {45, 45, 45, 45, 45, 45}},  // up once
      {Command(9, 52), {38, 38, 38, 38, 38, 38}},  // down once
      {Command(9, 20), {40, 40, 40, 40, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.command.command} << "/" << int{c.command.param});
    Play({Event(1, 1, 1), Command(4, 40), c.command});
    EXPECT_EQ(RowVolumes(2), c.volumes);
  }
}

TEST_F(EffectsTest, VolumeChangesRewriteTheLevels) {
  Play({Event(1, 1, 1), Command(9, 31)});
  const auto perTick = RowWrites(1);
  // The levels on the row tick (no note) and one volume step on each tick:
  // carrier 63 - VolumeCurve[v] + 5, modulator unchanged.
  for (int t = 0; t < 6; ++t) {
    const int volume = 62 - t;
    const auto carrier = static_cast<std::uint8_t>(0x40 | ((63 - VolumeCurve[volume]) + 5));
    EXPECT_EQ(perTick[t].back(), (RegisterWrite{0x40, 0x8A}));
    EXPECT_EQ(ValuesWritten(perTick[t], 0x43).back(), carrier) << t;
  }
}

TEST_F(EffectsTest, DepthBitsGoToTheRhythmRegister) {
  struct Case {
    std::uint8_t param, shadow;
  };
  Play({Command(9, 1), Command(9, 11), Command(9, 0), Command(9, 10), Command(9, 19)});
  for (int row = 0; row < 5; ++row) {
    static constexpr Case expected[] = {{1, 0x80}, {11, 0xC0}, {0, 0x40}, {10, 0x00}, {19, 0x40}};
    const auto perTick = RowWrites(row);
    EXPECT_EQ(RhythmShadow, expected[row].shadow) << row;
    EXPECT_EQ(ValuesWritten(perTick[0], 0xBD), std::vector<std::uint8_t>{expected[row].shadow}) << row;
    for (int t = 1; t < 6; ++t) EXPECT_TRUE(perTick[t].empty()) << row;  // row tick only
  }
}

TEST_F(EffectsTest, SpeedOrTimerRate) {
  struct Case {
    std::uint8_t param;
    std::uint32_t divisor;  // after the row
    std::uint8_t speed;
  };
  for (const Case& c : {Case{0, 65535, 6}, Case{50, 0x5D37, 6}, Case{100, 11931, 6}, Case{32, 37286, 6},
                        Case{127, 9395, 6}, Case{6, 0x5D37, 6}, Case{3, 0x5D37, 3}, Case{31, 0x5D37, 31}}) {
    SCOPED_TRACE(int{c.param});
    Play({Command(7, c.param)}, 0);
    FirstRow();
    EXPECT_EQ(vm.TimerDivisor(), c.divisor);
    EXPECT_EQ(state.Speed, c.speed);
    EXPECT_EQ(state.TickCountdown, c.speed);
  }
}

TEST_F(EffectsTest, CommandsWithoutEffectChangeOnlyTheChannelsMemory) {
  // Commands 3 and 10..15, and command 9 with tens digits 6..12 (100 and
  // up lie outside the format).
  for (const Entry& command : {Command(3, 45), Command(10, 55), Command(11, 1), Command(12, 127), Command(13, 9),
                               Command(14, 64), Command(15, 100), Command(9, 65), Command(9, 99), Command(9, 127)}) {
    SCOPED_TRACE(testing::Message() << int{command.command} << "/" << int{command.param});
    Play({Event(6, 3, 1, 1, 4), command});
    SkipToRow(1);
    ChannelState before = Ch(0);
    const auto perTick = RowWrites(1);
    // The row tick writes the levels (an event without a note), nothing else.
    EXPECT_EQ(perTick[0], (std::vector<RegisterWrite>{{0x43, 0x45}, {0x40, 0x8A}}));
    for (int t = 1; t < 6; ++t) EXPECT_TRUE(perTick[t].empty());
    before.Command = command.command;
    before.Parameter = command.param;
    before.PortaSpeed = command.param;
    EXPECT_EQ(std::memcmp(&before, &Ch(0), sizeof before), 0);
    EXPECT_EQ(state.Speed, 6);
    EXPECT_EQ(RhythmShadow, 0);
  }
}

}  // namespace
}  // namespace musictest
