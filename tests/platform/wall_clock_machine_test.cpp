// The wall clock's machine, which the Windows and the live backends run
// the show on, with no window and no sound: the program on its own
// thread, the timer interrupt at the divisor's rate, the exit code, and
// a break that ends the program through its handler.
#include "platform/wall_clock_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/pc.h"

namespace {

class BareMachine final : public pc::WallClockMachine {
 public:
  int Run(void (*entry)()) {
    StartProgram(entry);
    return FinishProgram();
  }
  void Break() {
    RequestBreak();
    Wake();
  }
  void WriteStdout(const char* text, std::size_t length) override { out.append(text, length); }
  std::string out;
};

std::atomic<int> ticks{0};
std::atomic<bool> waiting{false};
pc::InterruptHandler saved = nullptr;

void CountTick() {
  ticks.fetch_add(1);
  pc::Out(pc::PicCommandPort, pc::EndOfInterrupt);
}

void SetDivisor(std::uint16_t divisor) {
  pc::Out(pc::PitChannel0Port, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::Out(pc::PitChannel0Port, static_cast<std::uint8_t>(divisor >> 8));
}

// Hooks the timer at 50 Hz, waits for 25 ticks, restores it and ends
// with exit code 7.
void TicksThenExit() {
  pc::DisableInterrupts();
  saved = pc::GetIntVec(pc::TimerInterruptVector);
  pc::SetIntVec(pc::TimerInterruptVector, CountTick);
  SetDivisor(0x5D37);
  pc::EnableInterrupts();
  while (ticks.load() < 25) pc::Idle();
  pc::DisableInterrupts();
  SetDivisor(0xFFFF);
  pc::SetIntVec(pc::TimerInterruptVector, saved);
  pc::EnableInterrupts();
  pc::WriteStdout("done", 4);
  pc::Exit(7);
}

TEST(WallClockMachine, RunsTheProgramWithItsTimerInterruptAndReturnsItsExitCode) {
  ticks = 0;
  BareMachine machine;
  EXPECT_EQ(machine.Run(&TicksThenExit), 7);
  EXPECT_EQ(ticks.load(), 25);
  EXPECT_EQ(machine.out, "done");
  EXPECT_EQ(machine.TimerInterruptsLost(), 0u);
  // The machine's clock went on for the 25 periods of 20 ms at least.
  EXPECT_GE(machine.Now(), 25 * pc::TimerPeriod(0x5D37));
  EXPECT_EQ(pc::Machine::Active(), nullptr);
}

void EndOnBreak() { pc::Exit(3); }

// Waits in the pacing calls until a break comes.
void WaitForBreak() {
  pc::SetBreakHandler(EndOnBreak);
  waiting = true;
  for (;;) {
    pc::PaceFrame();
    pc::PaceFadeStep();
    pc::Idle();
  }
}

TEST(WallClockMachine, ABreakEndsTheProgramThroughItsHandler) {
  waiting = false;
  BareMachine machine;
  std::atomic<int> code{-1};
  std::thread run([&] { code = machine.Run(&WaitForBreak); });
  while (!waiting.load()) std::this_thread::yield();
  machine.Break();
  run.join();
  EXPECT_EQ(code.load(), 3);
}

}  // namespace
