/*
 * Checks the demo's start-up and its ways out on the virtual machine. Hooks on the machine record
 * allocations, mode changes and steps as they happen, and the tests compare that record, the timer
 * state and the printed text with fixed expectations. Some tests call InitDemo and Shutdown
 * directly, others run DemoMain or the whole show.
 */
#include "driver/demo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/timing.h"
#include "platform/pc.h"
#include "support/virtual_pc.h"

namespace {

using DemoTest = VirtualPcTest;

TEST_F(DemoTest, SineTablesHaveTheirCheckValues) {
  vm.Run([] {
    InitDemo();
    Shutdown();
  });
  EXPECT_EQ(SinTab[0], 0);
  EXPECT_EQ(SinTab[1], 1);
  EXPECT_EQ(SinTab[16], 11);
  EXPECT_EQ(SinTab[32], 21);
  EXPECT_EQ(SinTab[64], 30);
  EXPECT_EQ(SinTab[128], 0);
  EXPECT_EQ(SinTab[192], -30);
  EXPECT_EQ(SinTab[255], -1);
  EXPECT_EQ(CosTab[0], 20);
  EXPECT_EQ(CosTab[16], 14);
  EXPECT_EQ(CosTab[32], 0);
  EXPECT_EQ(CosTab[64], -20);
  EXPECT_EQ(CosTab[96], 0);
  EXPECT_EQ(CosTab[128], 20);
  EXPECT_EQ(CosTab[192], -20);
  EXPECT_EQ(CosTab[255], 20);
  // The second half of the sine is the first half negated, so this loop covers all 256 entries.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(SinTab[i], -SinTab[i + 128]) << i;
}

TEST_F(DemoTest, StartUpAllocatesSetsTheModeThenStartsTheMusic) {
  std::vector<std::string> events;
  vm.onGetMem = [&](void*, std::size_t size) { events.push_back("alloc " + std::to_string(size)); };
  vm.onSetVideoMode = [&](std::uint8_t mode) { events.push_back("mode " + std::to_string(mode)); };
  pc::Machine::Activate(&vm);
  // Called outside Run, so that the timer vector and divisor can be examined while the music is
  // still playing; Shutdown follows in a Run of its own.
  InitDemo();
  pc::Machine::Activate(nullptr);
  // Ends the test here if events are missing, because the next check forms an iterator four
  // entries in.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"alloc 65536", "alloc 65536", "alloc 65536", "mode 19"}));
  EXPECT_NE(vm.GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);  // the music owns the timer
  EXPECT_EQ(vm.TimerDivisor(), 0x5D37u);
  EXPECT_EQ(vm.Run([] { Shutdown(); }), 0);
}

TEST_F(DemoTest, ShutdownFreesSetsTextModeStopsTheMusicThenSaysGoodbye) {
  std::vector<std::string> events;
  std::vector<void*> blocks;
  vm.onGetMem = [&](void* block, std::size_t size) {
    if (size == BufferSize) blocks.push_back(block);
  };
  vm.onFreeMem = [&](void* block, std::size_t size) {
    // Frees of other sizes are left out. Each buffer is named by its place in allocation order, so
    // the expected list also proves that they are freed in that order.
    if (size != BufferSize) return;
    const auto i = std::find(blocks.begin(), blocks.end(), block) - blocks.begin();
    events.push_back("free " + std::to_string(i));
  };
  vm.onSetVideoMode = [&](std::uint8_t mode) {
    // A replaced timer vector serves as the sign that the music is running, which places each mode
    // change before or after the music's start and stop.
    const bool musicRunning = vm.GetIntVec(pc::TimerInterruptVector) != &pc::BiosTimerInterrupt;
    events.push_back("mode " + std::to_string(mode) + (musicRunning ? " (music on)" : " (music off)"));
  };
  const int code = vm.Run([] {
    InitDemo();
    WaitTicks(10);
    Shutdown();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events,
            (std::vector<std::string>{"mode 19 (music off)", "free 0", "free 1", "free 2", "mode 3 (music on)"}));
  // After the music stopped: the BIOS has its timer back at divisor 65,535.
  EXPECT_EQ(vm.GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
  EXPECT_EQ(vm.TimerDivisor(), 65535u);
  EXPECT_EQ(vm.Stdout(), "Kiitos!\r\n");
  EXPECT_EQ(vm.VideoMode(), pc::TextMode);
}

TEST_F(DemoTest, FailedAllocationEndsWith203BeforeTheModeOrTheMusic) {
  // The heap limit makes the first, second and third allocation fail in turn, each on a new
  // machine.
  for (int successes : {0, 1, 2}) {
    pc::VirtualMachine machine;
    bool modeSet = false;
    machine.onSetVideoMode = [&](std::uint8_t) { modeSet = true; };
    machine.SetHeapLimit(successes);
    EXPECT_EQ(machine.Run(&DemoMain), pc::HeapOverflowError) << successes;
    EXPECT_FALSE(modeSet);
    EXPECT_EQ(machine.GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
    EXPECT_EQ(machine.Stdout(), "");
  }
}

TEST_F(DemoTest, AKeyDuringTheFinalWaitChangesNothing) {
  vm.onStep = [this](const char* step) {
    if (std::string(step) == "FinalWait") vm.PushKeystroke(0x011B);  // Esc
  };
  // Stays -1 if text mode is never set, so a missing shutdown fails the check too.
  std::int32_t shutdownTick = -1;
  vm.onSetVideoMode = [&](std::uint8_t mode) {
    if (mode == pc::TextMode) shutdownTick = TickCount.load();
  };
  EXPECT_EQ(support::RunShow(vm), 0);
  // The same tick as in a show without any key: the wait is not cut short.
  EXPECT_EQ(shutdownTick, 7601);
  EXPECT_EQ(vm.Stdout(), "Kiitos!\r\n");
}

TEST_F(DemoTest, ACloseRequestTakesTheSameWayOut) {
  vm.onTimerInterrupt = [this] {
    // The request comes from inside the timer interrupt, and the program acts on it at a later
    // check; hence the range of 500 to 501 below.
    if (TickCount.load() == 500) vm.RequestBreak();
  };
  std::int32_t shutdownTick = -1;
  vm.onStep = [&](const char* step) {
    if (std::string(step) == "Shutdown") shutdownTick = TickCount.load();
  };
  EXPECT_EQ(support::RunShow(vm), 0);
  EXPECT_GE(shutdownTick, 500);
  EXPECT_LE(shutdownTick, 501);
  EXPECT_EQ(vm.Stdout(), "Kiitos!\r\n");
  EXPECT_EQ(vm.GetIntVec(pc::TimerInterruptVector), &pc::BiosTimerInterrupt);
}

}  // namespace
