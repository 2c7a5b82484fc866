// The music unit: StartMusic and StopMusic on the embedded song.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/timing.h"
#include "engine_fixture.h"
#include "music/engine.h"
#include "music/music.h"
#include "music/musicunit.h"  // from here on PlayerState names the unit's block
#include "music/songdata.h"

namespace musictest {
namespace {

class MusicUnitTest : public EngineTest {
 protected:
  void TearDown() override {
    if (SongLoaded) StopMusic();
    EngineTest::TearDown();
  }
};

TEST_F(MusicUnitTest, PlaysACopyOfTheEmbeddedSongAndFreesItAfterTheEngineStops) {
  TickCount = 77;
  StartMusic();
  ASSERT_TRUE(SongLoaded);
  ASSERT_NE(SongCopy, nullptr);
  EXPECT_NE(SongCopy, SongData);
  EXPECT_TRUE(std::equal(SongCopy, SongCopy + SongSize, SongData));
  EXPECT_EQ(TickCountPtr, &TickCount);
  EXPECT_EQ(EngineState, ::PlayerState);
  EXPECT_EQ(EngineSong.Bytes, SongCopy);
  EXPECT_EQ(EngineSong.Size, SongSize);
  EXPECT_EQ(TimerMode, 0);
  EXPECT_EQ(ChipPresent, 1);

  RunInterrupts(3000);
  EXPECT_EQ(TickCount, 3077);
  EXPECT_TRUE(std::equal(SongCopy, SongCopy + SongSize, SongData));

  // While the stop resets the chip the blocks are still there, and the
  // timer is already the BIOS's again; they are freed only once the engine
  // has let go of them, the song first.
  int accessesDuringStop = 0;
  chip.onAccess = [&] {
    ++accessesDuringStop;
    EXPECT_TRUE(SongLoaded);
    EXPECT_NE(SongCopy, nullptr);
    EXPECT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
  };
  std::vector<std::size_t> freed;
  vm.onFreeMem = [&](void*, std::size_t size) {
    freed.push_back(size);
    EXPECT_EQ(EngineState, nullptr);
    EXPECT_EQ(EngineSong.Bytes, nullptr);
  };
  StopMusic();
  chip.onAccess = nullptr;
  vm.onFreeMem = nullptr;
  EXPECT_GT(accessesDuringStop, 0);
  EXPECT_EQ(freed, (std::vector<std::size_t>{SongSize, PlayerStateSize}));
  EXPECT_FALSE(SongLoaded);
  EXPECT_EQ(SongCopy, nullptr);
  EXPECT_EQ(::PlayerState, nullptr);
  EXPECT_EQ(EngineState, nullptr);
  EXPECT_EQ(vm.TimerDivisor(), 65535u);
  RunInterrupts(100);
  EXPECT_EQ(TickCount, 3077);
}

TEST_F(MusicUnitTest, WithoutChipTheShowKeepsItsTiming) {
  chip.status = 0xFF;
  StartMusic();
  vm.AdvanceTo(pc::FromSeconds(20));
  EXPECT_NEAR(TickCount, 1000, 2);
  StopMusic();
  EXPECT_EQ(chip.accesses.size(), 6u);  // the detection's, at start and at stop
}

TEST_F(MusicUnitTest, FailedAllocationEndsTheProgramBeforeTheTimerIsTouched) {
  for (int successes : {0, 1}) {
    SCOPED_TRACE(successes);
    vm.SetHeapLimit(successes);
    EXPECT_EQ(vm.Run([] { StartMusic(); }), pc::HeapOverflowError);
    EXPECT_EQ(pc::GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
    EXPECT_EQ(vm.TimerDivisor(), 65536u);
    EXPECT_TRUE(chip.accesses.empty());
    EXPECT_TRUE(vm.Stdout().empty());
  }
  vm.SetHeapLimit(-1);
  pc::Machine::Activate(&vm);  // Run hands the machine back
}

}  // namespace
}  // namespace musictest
