// Starting and stopping the engine, the timer interrupt and the tick rate.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/timing.h"
#include "engine_fixture.h"
#include "music/engine.h"
#include "music/module.h"
#include "music/sequencer.h"

namespace musictest {
namespace {

using Kind = OplAccess::Kind;

// A module that writes the chip on its first row: a note on channel 0.
ModuleBuilder NoteOnFirstRow() {
  return ModuleBuilder().Instrument(1, TestInstrument()).Pattern(0, {1}).TrackAt(1, {{0, Event(5, 3, 1)}});
}

const std::vector<OplAccess> DetectionOnly{{Kind::Index, 0x02}, {Kind::Data, 0x01}, {Kind::Status, 0xFF}};

class LifecycleTest : public EngineTest {};

TEST_F(LifecycleTest, ModeZeroTakesOverTheTimerAndGivesItBack) {
  ASSERT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
  ticks = 1234;
  Start(NoteOnFirstRow(), 0);
  EXPECT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &TimerInterrupt);
  EXPECT_EQ(SavedTimerVector, &pc::BiosTimerInterrupt);
  EXPECT_EQ(vm.TimerDivisor(), 0x5D37u);
  EXPECT_EQ(ticks, 1234);  // nothing has run yet

  RunInterrupts(10);
  EXPECT_EQ(ticks, 1244);

  // The periodic call has ended before the chip is reset.
  bool checked = false;
  chip.onAccess = [&] {
    if (checked) return;
    checked = true;
    EXPECT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
    EXPECT_EQ(vm.TimerDivisor(), 65535u);
  };
  chip.Clear();
  Stop();
  EXPECT_TRUE(checked);
  EXPECT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
  EXPECT_EQ(vm.TimerDivisor(), 65535u);                 // not 65,536
  EXPECT_EQ(chip.WritesAfterDetection().size(), 256u);  // the reset

  chip.onAccess = nullptr;
  chip.Clear();
  vm.AdvanceTo(vm.Now() + pc::FromSeconds(1));
  EXPECT_EQ(ticks, 1244);
  EXPECT_TRUE(chip.accesses.empty());
}

TEST_F(LifecycleTest, ModeOneLeavesTheTimerAlone) {
  Start(NoteOnFirstRow(), 1);
  EXPECT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
  EXPECT_EQ(vm.TimerDivisor(), 65536u);
  RunInterrupts(10);
  EXPECT_EQ(ticks, 0);  // nothing drives the engine
  EXPECT_TRUE(chip.accesses.empty());

  for (std::uint8_t tempo : {32, 50, 127}) SetTickRate(tempo);
  EXPECT_EQ(vm.TimerDivisor(), 65536u);
  SetTickRate(0);  // in either mode
  EXPECT_EQ(vm.TimerDivisor(), 65535u);

  pc::Out(pc::PitChannel0Port, 0x34);
  pc::Out(pc::PitChannel0Port, 0x12);
  Stop();
  EXPECT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
  EXPECT_EQ(vm.TimerDivisor(), 0x1234u);
  EXPECT_EQ(chip.WritesAfterDetection().size(), 256u);
}

TEST_F(LifecycleTest, TickRateDivisors) {
  struct Case {
    std::uint8_t tempo;
    std::uint32_t divisor;
  };
  Start(NoteOnFirstRow(), 0);
  for (const Case& c : {Case{0, 65535}, Case{50, 23863}, Case{32, 37286}, Case{127, 9395}, Case{100, 11931}}) {
    SetTickRate(c.tempo);
    EXPECT_EQ(vm.TimerDivisor(), c.divisor) << int{c.tempo};
  }
  // 1..31 set the speed instead and never reach the timer.
  for (std::uint8_t tempo : {1, 6, 31}) SetTickRate(tempo);
  EXPECT_EQ(vm.TimerDivisor(), 11931u);
}

TEST_F(LifecycleTest, InterruptRateFollowsTheLastDivisor) {
  Start(NoteOnFirstRow(), 0);
  RunInterrupts(1);  // the BIOS's period in progress has ended
  auto countOver = [&](double seconds) {
    const std::int32_t before = ticks;
    vm.AdvanceTo(vm.Now() + pc::FromSeconds(seconds));
    return ticks - before;
  };
  EXPECT_NEAR(countOver(2.0), 100, 1);
  SetTickRate(100);
  RunInterrupts(1);
  EXPECT_NEAR(countOver(2.0), 200, 1);
}

TEST_F(LifecycleTest, WithoutChipTicksAdvanceAndOnlyTheDetectionIsWritten) {
  chip.status = 0xFF;
  song = NoteOnFirstRow().Build();
  EngineInit(song.data(), song.size(), &state, &ticks, 0);
  running = true;
  EXPECT_EQ(ChipPresent, 0);
  EXPECT_EQ(chip.accesses, DetectionOnly);

  vm.AdvanceTo(pc::FromSeconds(10));
  EXPECT_NEAR(ticks, 500, 2);
  EXPECT_EQ(chip.accesses, DetectionOnly);
  // PlayTick has not touched the state either.
  EXPECT_EQ(state.TickCountdown, 6);
  EXPECT_EQ(state.RowPos, 0);

  chip.Clear();
  Stop();
  EXPECT_EQ(chip.accesses, DetectionOnly);
}

TEST_F(LifecycleTest, TickWordAdvancesInItsLowHalfOnly) {
  chip.status = 0xFF;  // no chip: the interrupts are cheap
  ticks = 0x0002FFFE;
  Start(NoteOnFirstRow(), 0);
  RunInterrupts(4);
  EXPECT_EQ(ticks, 0x00020002);  // wrapped from FFFFh to 0, no carry

  ticks = 0x00051234;
  RunInterrupts(65536);
  EXPECT_EQ(ticks, 0x00051234);
}

TEST_F(LifecycleTest, FirstRowPlaysOnTheSixthInterrupt) {
  Start(NoteOnFirstRow(), 0);
  RunInterrupts(5);
  EXPECT_TRUE(chip.accesses.empty());
  EXPECT_EQ(state.TickCountdown, 1);
  RunInterrupts(1);
  EXPECT_EQ(chip.Writes().size(), 16u);  // channel 0's note-on
  EXPECT_EQ(state.RowPos, 1);
}

TEST_F(LifecycleTest, StopWithoutStartLeavesTheVectorAndTicksFindNoEngine) {
  // No handler was saved, so none is put back; the rest of the stop runs.
  EngineStop();
  EXPECT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
  EXPECT_EQ(vm.TimerDivisor(), 65535u);
  EXPECT_EQ(chip.WritesAfterDetection().size(), 256u);

  // Once stopped, the engine holds no blocks and a tick does nothing.
  chip.Clear();
  PlayTick();
  EXPECT_TRUE(chip.accesses.empty());
  EXPECT_EQ(EngineState, nullptr);
}

TEST_F(LifecycleTest, InitClearsTheWholeStateBlock) {
  std::memset(&state, 0xAA, sizeof state);
  const auto module = NoteOnFirstRow().Build();
  Start(module, 1);
  PlayerState expected;
  std::memset(&expected, 0, sizeof expected);
  BuildTrackTable(SongImage{module.data(), module.size()}, expected);
  expected.TickCountdown = 6;
  expected.Speed = 6;
  EXPECT_EQ(std::memcmp(&state, &expected, sizeof state), 0);
}

}  // namespace
}  // namespace musictest
