// The player across all nine channels, and its chip tables against the
// chip's documented layout and the equal-tempered scale: faults that a test
// of channel 0 alone, or of a table against itself, cannot see.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_fixture.h"
#include "music/engine.h"
#include "music/opl.h"

namespace musictest {
namespace {

// The modulator operator of each channel, as the chip's register map gives
// it; the carrier is three operators on.
constexpr std::uint8_t ChipModulatorOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

TEST(ChipTables, EachChannelProgramsItsOwnTwoOperators) {
  for (std::uint8_t c = 0; c < 9; ++c) {
    EXPECT_EQ(OperatorSlot[c], 0x20 + ChipModulatorOffset[c]) << int{c};
  }
}

// The chip's frequency for an F-number in a block: F x 49,716 / 2^(20 - block).
double ChipFrequency(int fnumber, int block) { return fnumber * 49716.0 / std::ldexp(1.0, 20 - block); }

TEST(ChipTables, TheTwelveNotesAreEqualTemperedAndNearConcertPitch) {
  // Block 4 holds the octave from middle C; note 10 is its A.
  const double a = ChipFrequency(FNumTable[9], 4);
  EXPECT_NEAR(1200.0 * std::log2(a / 440.0), 0.0, 15.0) << a;
  for (int n = 0; n < 12; ++n) {
    const double cents = 1200.0 * std::log2(ChipFrequency(FNumTable[n], 4) / a);
    EXPECT_NEAR(cents, 100.0 * (n - 9), 3.0) << "note " << n + 1;
  }
}

class ChannelsTest : public EngineTest {
 protected:
  // The writes of one channel only: its A0h..B8h and operator registers.
  static std::vector<int> PitchesOf(const std::vector<std::vector<RegisterWrite>>& perTick, int channel) {
    std::vector<int> pitches;
    for (const auto& writes : perTick) pitches.push_back(LastPitch(writes, channel));
    return pitches;
  }
};

TEST_F(ChannelsTest, EveryChannelRunsItsOwnPerTickEffect) {
  // Nine channels on one row, each with its own slide: even channels up by
  // c + 1, odd ones down by c + 1, from notes that differ too.
  ModuleBuilder module;
  module.Instrument(1, TestInstrument());
  std::vector<std::uint16_t> tracks;
  for (std::uint8_t c = 0; c < 9; ++c) {
    const std::uint8_t command = c % 2 == 0 ? 1 : 2;
    module.Track(static_cast<std::uint16_t>(c + 1),
                 {Event(static_cast<std::uint8_t>(c + 1), 3, 1, command, static_cast<std::uint8_t>(c + 1))});
    tracks.push_back(static_cast<std::uint16_t>(c + 1));
  }
  module.Pattern(0, tracks);
  Start(module);
  const auto perTick = RowWrites(0);
  for (int c = 0; c < 9; ++c) {
    SCOPED_TRACE(c);
    const std::vector<int> pitches = PitchesOf(perTick, c);
    const int step = c % 2 == 0 ? c + 1 : -(c + 1);
    // The row tick slides once and then starts the note at its own pitch
    // (the note takes no offset), so the first effect tick shows two steps;
    // each later one moves it by the channel's own step.
    EXPECT_EQ(pitches[0], NotePitch(static_cast<std::uint8_t>(c + 1), 3));
    EXPECT_EQ(pitches[1], pitches[0] + 2 * step);
    for (int t = 2; t < 6; ++t) EXPECT_EQ(pitches[t], pitches[t - 1] + step) << "tick " << t;
  }
}

TEST_F(ChannelsTest, InstrumentsPast15TakeTheirFifthBit) {
  for (std::uint8_t number : {16, 17, 26}) {
    SCOPED_TRACE(int{number});
    Registers own = TestInstrument();
    own[0] = 0x5A;  // the modulator's first register, written first by NoteOn
    Registers low = TestInstrument();
    low[0] = 0x11;
    Start(ModuleBuilder()
              .Instrument(static_cast<std::uint8_t>(number - 16), low)
              .Instrument(number, own)
              .Pattern(0, {1})
              .Track(1, {Event(5, 3, number)}));
    FirstRow();
    const std::vector<RegisterWrite> writes = TakeWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (RegisterWrite{0x20, 0x5A}));
    Stop();
  }
}

TEST_F(ChannelsTest, PatternsNameTracksPast255) {
  Start(ModuleBuilder()
            .Instrument(1, TestInstrument())
            .Pattern(0, {257, 0, 0, 0, 0, 0, 0, 0, 575})
            .Track(1, {Event(2, 2, 1)})
            .Track(63, {Event(4, 4, 1)})
            .Track(257, {Event(9, 3, 1)})
            .Track(575, {Event(11, 1, 1)}));
  FirstRow();
  const std::vector<RegisterWrite> writes = TakeWrites();
  EXPECT_EQ(LastPitch(writes, 0), NotePitch(9, 3));
  EXPECT_EQ(LastPitch(writes, 8), NotePitch(11, 1));
}

TEST_F(ChannelsTest, TheRowsCommandActsBeforeItsNoteStarts) {
  // A volume on the row of a note: the note is keyed on at that volume,
  // so the key-on is the row's last write.
  Start(ModuleBuilder().Instrument(1, TestInstrument()).Pattern(0, {0, 0, 0, 1}).Track(1, {Event(5, 3, 1, 4, 20)}));
  FirstRow();
  const std::vector<RegisterWrite> writes = TakeWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().index, 0xB3);
  EXPECT_TRUE(writes.back().value & 0x20) << "key on";
  EXPECT_EQ(Ch(3).Volume, 20);
}

TEST_F(ChannelsTest, PortamentoGlidesAcrossABlockBoundaryInEvenSteps) {
  // From A in block 2 up to D in block 3 at 40 a tick: 152 apart on the
  // linear pitch scale, whatever the F-number does at the block change.
  Start(ModuleBuilder()
            .Instrument(1, TestInstrument())
            .Pattern(0, {1})
            .Track(1, {Event(10, 2, 1), Event(3, 3, 0, 8, 40), Command(8, 0)}));
  const int from = NotePitch(10, 2), to = NotePitch(3, 3);
  ASSERT_EQ(to - from, 152);
  std::vector<int> pitches = PitchesOf(RowWrites(1), 0);
  for (int p : PitchesOf(RowWrites(2), 0)) pitches.push_back(p);
  // Row 2's command has no note, so its row tick does nothing; its effect
  // ticks go on writing the target.
  const std::vector<int> expected = {from + 40, from + 80, from + 120, to, to, to, -1, to, to, to, to, to};
  EXPECT_EQ(pitches, expected);
}

}  // namespace
}  // namespace musictest
