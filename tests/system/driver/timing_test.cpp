#include "driver/timing.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "support/virtual_pc.h"

namespace {

// A clock like the music's: +1 per interrupt at 50 Hz.
void TestTick() {
  TickCount.fetch_add(1, std::memory_order_relaxed);
  pc::Out(pc::PicCommandPort, pc::EndOfInterrupt);
}

constexpr pc::Time TickPeriod = pc::TimerPeriod(0x5D37);

class TimingTest : public VirtualPcTest {
 protected:
  TimingTest() {
    pc::SetIntVec(pc::TimerInterruptVector, TestTick);
    pc::Out(pc::PitChannel0Port, 0x37);
    pc::Out(pc::PitChannel0Port, 0x5D);
    // Let the BIOS's period end; from here on a tick every 20 ms.
    vm.AdvanceTo(pc::TimerPeriod(65536));
    firstTick = vm.Now();
  }
  pc::Time firstTick = 0;
};

TEST_F(TimingTest, TickPassedIsStrictlyGreater) {
  struct Case {
    std::int32_t tick, limit;
    bool passed;
  };
  const Case cases[] = {{0, 0, false},       {1, 0, true},       {1450, 1450, false}, {1451, 1450, true},
                        {7600, 7600, false}, {7601, 7600, true}, {0, -1, true},       {-5, -4, false}};
  for (const Case& c : cases) {
    TickCount = c.tick;
    EXPECT_EQ(TickPassed(c.limit), c.passed) << c.tick << " > " << c.limit;
  }
}

TEST_F(TimingTest, LimitsWrapIn32Bits) {
  EXPECT_EQ(TickLimit(100, 65535), 65635);
  EXPECT_EQ(TickLimit(0x7FFFFFFF, 1), static_cast<std::int32_t>(0x80000000u));
}

TEST_F(TimingTest, WaitTicksZeroReturnsAtTheNextTick) {
  ASSERT_EQ(TickCount.load(), 1);
  WaitTicks(0);
  EXPECT_EQ(TickCount.load(), 2);
  EXPECT_EQ(MarkTick, 1);
  EXPECT_EQ(vm.Now() - firstTick, TickPeriod);
}

TEST_F(TimingTest, WaitTicksLastsBetweenNAndNPlusOneTicks) {
  // Started right on a tick: n + 1 whole periods.
  WaitTicks(10);
  EXPECT_EQ(TickCount.load(), 12);
  EXPECT_EQ(vm.Now() - firstTick, 11 * TickPeriod);
  // Started just before a tick: just over n periods.
  vm.AdvanceTo(vm.Now() + TickPeriod - 1);
  const pc::Time start = vm.Now();
  WaitTicks(10);
  EXPECT_EQ(TickCount.load(), 23);
  EXPECT_EQ(vm.Now() - start, 10 * TickPeriod + 1);
}

TEST_F(TimingTest, TickWaitUsesTheMark) {
  MarkTick = 20;
  TickWait(3);
  EXPECT_EQ(TickCount.load(), 24);
  // A mark in the past: no wait at all.
  const pc::Time now = vm.Now();
  MarkTick = 0;
  TickWait(3);
  EXPECT_EQ(vm.Now(), now);
}

TEST_F(TimingTest, KeyWaitingDoesNotConsumeTheKey) {
  EXPECT_FALSE(KeyWaiting());
  vm.PushKeystroke(0x1E61);  // 'a'
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(pc::PeekWord(pc::BiosDataSegment, 0x001E), 0x1E61);  // still in the buffer
}

TEST_F(TimingTest, CheckAbortWithoutAKeyReturns) {
  CheckAbort();
  SUCCEED();
}

}  // namespace
