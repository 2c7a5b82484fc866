// The chip's side: register writes, presence test and reset, pitches,
// note-on, volumes.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "music/engine.h"
#include "music/module.h"
#include "music/opl.h"

namespace musictest {
namespace {

using Kind = OplAccess::Kind;

class OplTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start(ModuleBuilder().Instrument(1, TestInstrument(false)).Instrument(2, TestInstrument(true)));
  }
};

TEST_F(OplTest, RegisterWriteIsIndexSixStatusReadsValueTwentyTwoStatusReads) {
  OplWrite(0xB3, 0x2A);
  std::vector<OplAccess> expected{{Kind::Index, 0xB3}};
  expected.insert(expected.end(), 6, {Kind::Status, 0x00});
  expected.push_back({Kind::Data, 0x2A});
  expected.insert(expected.end(), 22, {Kind::Status, 0x00});
  EXPECT_EQ(chip.accesses, expected);
}

TEST_F(OplTest, ResetWritesEveryRegisterThenEnablesWaveformSelect) {
  ChipPresent = 0;
  OplDetectReset();
  ASSERT_GE(chip.accesses.size(), 3u);
  const std::vector<OplAccess> test{{Kind::Index, 0x02}, {Kind::Data, 0x01}, {Kind::Status, 0x00}};
  EXPECT_EQ(std::vector<OplAccess>(chip.accesses.begin(), chip.accesses.begin() + 3), test);
  EXPECT_EQ(ChipPresent, 1);

  chip.accesses.erase(chip.accesses.begin(), chip.accesses.begin() + 3);
  const std::vector<RegisterWrite> writes = chip.Writes();
  ASSERT_EQ(writes.size(), 256u);
  for (int r = 0x01; r <= 0xFF; ++r) {
    const std::uint8_t level = (r >= 0x40 && r <= 0x5F) ? 0x3F : 0x00;
    EXPECT_EQ(writes[r - 1], (RegisterWrite{static_cast<std::uint8_t>(r), level}));
  }
  EXPECT_EQ(writes.back(), (RegisterWrite{0x01, 0x20}));
}

TEST_F(OplTest, PresenceTestReadsTimerFlag) {
  // Bit 6 of the status decides; an absent card reads FFh.
  struct Case {
    std::uint8_t status;
    bool present;
  };
  for (const Case& c : {Case{0xFF, false}, Case{0x40, false}, Case{0x00, true}, Case{0xBF, true}}) {
    SCOPED_TRACE(int{c.status});
    ChipPresent = 0;
    chip.Clear();
    chip.status = c.status;
    OplDetectReset();
    EXPECT_EQ(ChipPresent, c.present ? 1 : 0);
    // No card: one write pair and one read, nothing else.
    EXPECT_EQ(chip.accesses.size(), c.present ? 3u + 256 * 30 : 3u);
  }
}

TEST(NotePitch, LinearScale) {
  struct Case {
    std::uint8_t note, octave;
    int pitch;
  };
  for (const Case& c :
       {Case{1, 0, 1}, Case{12, 7, 2713}, Case{10, 4, 1611}, Case{8, 1, 516}, Case{1, 8, 1}, Case{12, 15, 2713}}) {
    EXPECT_EQ(NotePitch(c.note, c.octave), c.pitch) << int{c.note} << "/" << int{c.octave};
  }
}

TEST(NotePitch, NotesOutsideTheTableTakeItsNearestEnd) {
  for (std::uint8_t octave = 0; octave < 8; ++octave) {
    EXPECT_EQ(NotePitch(0, octave), NotePitch(1, octave));
    for (std::uint8_t note = 13; note <= 15; ++note) EXPECT_EQ(NotePitch(note, octave), NotePitch(12, octave));
  }
}

TEST_F(OplTest, ChannelPitchIsClampedAndKeyedOn) {
  struct Case {
    std::uint8_t channel;
    std::int16_t pitch;
    std::uint8_t low, high;
  };
  for (const Case& c : {
           Case{0, -5, 0x56, 0x21},      // below 0: block 0, F-number 342
           Case{3, 3000, 0x87, 0x3E},    // above the top: block 7, F-number 647
           Case{8, 2713, 0x87, 0x3E},    //
           Case{1, 0, 0x56, 0x21},       //
           Case{2, 344, 0x56, 0x25},     // block 1, F-number 342
           Case{5, 1611, 0x41, 0x32},    // note 10 of octave 4: block 4, F-number 577
           Case{6, -32768, 0x56, 0x21},  //
       }) {
    SetChannelPitch(c.channel, c.pitch);
    EXPECT_EQ(TakeWrites(), (std::vector<RegisterWrite>{{static_cast<std::uint8_t>(0xA0 + c.channel), c.low},
                                                        {static_cast<std::uint8_t>(0xB0 + c.channel), c.high}}))
        << c.pitch;
  }
}

TEST_F(OplTest, NoteOnProgramsTheInstrumentAndRestartsTheNote) {
  state.EvNote = 10;
  state.EvOctave = 4;
  state.EvInstrument = 1;
  Ch(4).Instrument = 1;
  Ch(4).Volume = 63;
  NoteOn(4);
  // Instrument 1: 21 8A 63 74 01 / 31 45 86 97 02 / 0E; channel 4's
  // modulator is slot 9 (registers 29h...), its carrier slot 0Ch.
  // clang-format off
  const std::vector<RegisterWrite> expected{
      {0x29, 0x21}, {0x2C, 0x31}, {0x49, 0x8A}, {0x4C, 0x45}, {0x69, 0x63}, {0x6C, 0x86},
      {0x89, 0x74}, {0x8C, 0x97}, {0xE9, 0x01}, {0xEC, 0x02},
      {0x4C, 0x45}, {0x49, 0x8A},                // the levels again, at volume 63
      {0xC4, 0x0E},                              // feedback and connection
      {0xA4, 0x41}, {0xB4, 0x02}, {0xB4, 0x32},  // F-number 577: key off, then on in block 4
  };
  // clang-format on
  EXPECT_EQ(TakeWrites(), expected);
  EXPECT_EQ(state.CarrierLevel[4], 0x05);
  EXPECT_EQ(state.ModulatorLevel[4], 0x0A);
}

TEST_F(OplTest, NoteOnOutsideTheFormatStaysOnTheChipsScale) {
  // Notes 13..15 play as note 12 (F-number 647); instruments 27..31 take
  // their 11 bytes from where the formula puts them, past the 26 records.
  Start(ModuleBuilder().Pattern(2, {}));  // three patterns: the table ends at 1126
  for (int i = 0; i < 11; ++i) song.at(InstrumentRegistersPos(31) + i) = static_cast<std::uint8_t>(0xB0 + i);
  state.EvNote = 14;
  state.EvOctave = 3;
  state.EvInstrument = 31;
  Ch(1).Instrument = 31;
  Ch(1).Volume = 63;
  NoteOn(1);
  const std::vector<RegisterWrite> writes = TakeWrites();
  ASSERT_EQ(writes.size(), 16u);
  EXPECT_EQ(writes[0], (RegisterWrite{0x21, 0xB0}));
  EXPECT_EQ(writes[12], (RegisterWrite{0xC1, 0xBA}));
  EXPECT_EQ(writes[13], (RegisterWrite{0xA1, 0x87}));
  EXPECT_EQ(writes[15], (RegisterWrite{0xB1, 0x2E}));
  EXPECT_EQ(InstrumentRegistersPos(31), 1091);  // inside the pattern table
}

TEST_F(OplTest, NoteOnWithoutInstrumentWritesNothing) {
  state.EvNote = 5;
  state.EvOctave = 2;
  state.EvInstrument = 0;
  Ch(0).Instrument = 1;
  NoteOn(0);
  EXPECT_TRUE(chip.accesses.empty());
}

TEST_F(OplTest, ChannelVolumeScalesTheCarrierAndTheModulatorOnlyWithConnection) {
  // Base levels: carrier 5, modulator 10 (instrument bytes 45h and 8Ah keep
  // their key-scale bits 40h and 80h).
  struct Case {
    std::uint8_t instrument, volume;
    std::uint8_t carrier, modulator;
  };
  for (const Case& c : {
           Case{1, 63, 0x45, 0x8A},   // full volume: the base levels themselves
           Case{1, 32, 0x56, 0x8A},   // attenuation 63 - 46 = 17 on the carrier only
           Case{1, 0, 0x7F, 0x8A},    // volume 0: silent carrier whatever the base
           Case{2, 63, 0x45, 0x8A},   //
           Case{2, 32, 0x56, 0x9B},   // both operators sound: 17 + 10 on the modulator
           Case{2, 0, 0x7F, 0xBF},    // capped at 63
           Case{2, 200, 0x45, 0x8A},  // above 63 (never set by the effects): as 63
       }) {
    Ch(7).Instrument = c.instrument;
    Ch(7).Volume = c.volume;
    state.CarrierLevel[7] = 5;
    state.ModulatorLevel[7] = 10;
    SetChannelVolume(7);
    // Channel 7: modulator slot 11h, carrier slot 14h; carrier first.
    EXPECT_EQ(TakeWrites(), (std::vector<RegisterWrite>{{0x54, c.carrier}, {0x51, c.modulator}}))
        << "instrument " << int{c.instrument} << " volume " << int{c.volume};
  }
}

TEST_F(OplTest, ChannelVolumeWithoutInstrumentWritesNothing) {
  Ch(2).Instrument = 0;
  Ch(2).Volume = 40;
  SetChannelVolume(2);
  EXPECT_TRUE(chip.accesses.empty());
}

TEST_F(OplTest, LevelsFromParameterDigits) {
  struct Case {
    std::uint8_t param, carrier, modulator;
  };
  for (const Case& c : {
           Case{0, 5, 10},    // zero digits keep the instrument's levels
           Case{10, 56, 10},  //
           Case{5, 5, 28},    //
           Case{47, 35, 14},  //
           Case{99, 0, 0},    //
           Case{120, 0, 10},  // tens digit 12, outside the format: stops at 0
       }) {
    state.CarrierLevel[3] = 5;
    state.ModulatorLevel[3] = 10;
    state.EvParam = c.param;
    SetLevelsFromParam(3);
    EXPECT_EQ(state.CarrierLevel[3], c.carrier) << int{c.param};
    EXPECT_EQ(state.ModulatorLevel[3], c.modulator) << int{c.param};
  }
  EXPECT_TRUE(chip.accesses.empty());
}

TEST_F(OplTest, NoteOnWithCommandThreeWritesTheParameterLevels) {
  state.EvNote = 1;
  state.EvOctave = 0;
  state.EvInstrument = 1;
  state.EvCommand = 3;
  state.EvParam = 47;
  Ch(0).Instrument = 1;
  Ch(0).Volume = 63;
  NoteOn(0);
  const std::vector<RegisterWrite> writes = TakeWrites();
  ASSERT_EQ(writes.size(), 16u);
  // The instrument's own levels first, then carrier 35 and modulator 14.
  EXPECT_EQ(writes[2], (RegisterWrite{0x40, 0x8A}));
  EXPECT_EQ(writes[10], (RegisterWrite{0x43, 0x63}));
  EXPECT_EQ(writes[11], (RegisterWrite{0x40, 0x8E}));
}

}  // namespace
}  // namespace musictest
