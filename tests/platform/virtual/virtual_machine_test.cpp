#include "platform/virtual/virtual_machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "music/opl.h"
#include "platform/opl2_port.h"
#include "platform/pc.h"
#include "support/virtual_pc.h"

namespace {

std::vector<pc::Time> ticks;
pc::VirtualMachine* machine = nullptr;

void RecordingHandler() {
  ticks.push_back(machine->Now());
  pc::Out(pc::PicCommandPort, pc::EndOfInterrupt);
}

void ForgetfulHandler() { ticks.push_back(machine->Now()); }  // never acknowledges

void WriteDivisor(std::uint16_t d) {
  pc::Out(pc::PitChannel0Port, static_cast<std::uint8_t>(d & 0xFF));
  pc::Out(pc::PitChannel0Port, static_cast<std::uint8_t>(d >> 8));
}

class VirtualMachineTest : public VirtualPcTest {
 protected:
  VirtualMachineTest() {
    ticks.clear();
    machine = &vm;
  }
};

TEST_F(VirtualMachineTest, TimerRunsAtTheLatchedDivisorFromTheNextPeriod) {
  pc::SetIntVec(pc::TimerInterruptVector, RecordingHandler);
  vm.AdvanceTo(pc::TimerPeriod(65536) / 2);
  WriteDivisor(0x5D37);
  vm.AdvanceTo(pc::TimerPeriod(65536) + 3 * pc::TimerPeriod(0x5D37));
  // The BIOS's period finishes at its own length, then 50 Hz.
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks[0], pc::TimerPeriod(65536));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], pc::TimerPeriod(0x5D37));
  EXPECT_NEAR(1.0 / pc::Seconds(pc::TimerPeriod(0x5D37)), 50.001, 0.001);
  // Divisor 0 counts 65,536; FFFFh one less.
  EXPECT_EQ(pc::TimerPeriod(0), pc::TimerPeriod(65536));
  WriteDivisor(0xFFFF);
  EXPECT_EQ(vm.TimerDivisor(), 65535u);
}

TEST_F(VirtualMachineTest, MaskedInterruptsWaitAndAnUnacknowledgedOneBlocksTheNext) {
  pc::SetIntVec(pc::TimerInterruptVector, RecordingHandler);
  pc::DisableInterrupts();
  vm.AdvanceTo(pc::TimerPeriod(65536) * 3 + 5);  // three periods end while masked
  EXPECT_TRUE(ticks.empty());
  pc::EnableInterrupts();
  ASSERT_EQ(ticks.size(), 1u);  // served once at STI; the others were lost
  EXPECT_EQ(ticks[0], pc::TimerPeriod(65536) * 3 + 5);

  pc::SetIntVec(pc::TimerInterruptVector, ForgetfulHandler);
  vm.AdvanceTo(pc::TimerPeriod(65536) * 6);
  EXPECT_EQ(ticks.size(), 2u);  // no end of interrupt: the controller stays busy
  EXPECT_GE(vm.TimerInterruptsLost(), 2u);
}

TEST_F(VirtualMachineTest, EachDivisorWrittenToThePortSetsThePeriodsThatFollow) {
  pc::SetIntVec(pc::TimerInterruptVector, RecordingHandler);
  const struct {
    std::uint16_t written;
    std::uint32_t counts;
  } cases[] = {{0x0000, 65536}, {0xFFFF, 65535}, {0x5D37, 0x5D37}, {0x0100, 256}};
  for (const auto& c : cases) {
    WriteDivisor(c.written);
    EXPECT_EQ(vm.TimerDivisor(), c.counts) << c.written;
    // The period in progress ends at its old length; the next two at the new.
    ticks.clear();
    vm.AdvanceTo(vm.Now() + pc::TimerPeriod(65536) + 2 * pc::TimerPeriod(c.counts));
    ASSERT_GE(ticks.size(), 3u) << c.written;
    EXPECT_EQ(ticks[ticks.size() - 1] - ticks[ticks.size() - 2], pc::TimerPeriod(c.counts)) << c.written;
    EXPECT_EQ(ticks[ticks.size() - 2] - ticks[ticks.size() - 3], pc::TimerPeriod(c.counts)) << c.written;
  }
}

TEST_F(VirtualMachineTest, AHeldInterruptIsDeliveredOnceWhateverFollows) {
  pc::SetIntVec(pc::TimerInterruptVector, RecordingHandler);
  pc::DisableInterrupts();
  vm.AdvanceTo(pc::TimerPeriod(65536) + 1);
  pc::EnableInterrupts();
  ASSERT_EQ(ticks.size(), 1u);
  // Interrupts taken again, masked and taken, with no period ending between:
  // nothing more is held, so nothing more arrives.
  pc::EnableInterrupts();
  pc::DisableInterrupts();
  pc::EnableInterrupts();
  EXPECT_EQ(ticks.size(), 1u);
  vm.AdvanceTo(2 * pc::TimerPeriod(65536) - 1);
  EXPECT_EQ(ticks.size(), 1u);
  // The next period's end is the next interrupt.
  vm.AdvanceTo(2 * pc::TimerPeriod(65536));
  EXPECT_EQ(ticks.size(), 2u);
}

TEST_F(VirtualMachineTest, RetraceBitIsSetForTheStartOfEachRefresh) {
  const struct {
    pc::Time t;
    bool retrace;
  } cases[] = {{pc::RetracePeriod - 1, false},
               {pc::RetracePeriod, true},
               {pc::RetracePeriod + pc::RetraceActive - 1, true},
               {pc::RetracePeriod + pc::RetraceActive, false},
               {2 * pc::RetracePeriod, true}};
  for (const auto& c : cases) {
    vm.AdvanceTo(c.t);
    EXPECT_EQ((pc::In(pc::InputStatusPort) & pc::VerticalRetraceBit) != 0, c.retrace) << c.t;
  }
  EXPECT_EQ(vm.RetracesBegun(), 2u);
}

TEST_F(VirtualMachineTest, DisplayedFramesAreCountedInGraphicsModeOnly) {
  std::vector<std::uint8_t> firstPixels;
  vm.onDisplayedFrame = [&](const pc::DisplayedFrame& f) { firstPixels.push_back(f.pixels[0]); };
  vm.AdvanceTo(3 * pc::RetracePeriod);
  EXPECT_EQ(vm.DisplayedFrames(), 0u);
  pc::SetVideoMode(pc::GraphicsMode);
  const std::uint8_t seven = 7;
  pc::VideoWrite(0, &seven, 1);
  vm.AdvanceTo(5 * pc::RetracePeriod);
  EXPECT_EQ(vm.DisplayedFrames(), 2u);
  EXPECT_EQ(firstPixels, (std::vector<std::uint8_t>{7, 7}));
  // A write past the end of video memory is dropped, not wrapped.
  std::vector<std::uint8_t> big(100, 9);
  pc::VideoWrite(63990, big.data(), big.size());
  vm.AdvanceTo(6 * pc::RetracePeriod);
  EXPECT_EQ(firstPixels.back(), 7);
}

TEST_F(VirtualMachineTest, PacingCallsSpendTheirTime) {
  vm.PaceFrame();  // the first frame goes at once
  EXPECT_EQ(vm.Now(), 0);
  vm.PaceFrame();
  EXPECT_EQ(vm.Now(), pc::RetracePeriod);
  vm.AdvanceTo(vm.Now() + 2 * pc::RetracePeriod + 10);  // two retraces went by
  const pc::Time t = vm.Now();
  vm.PaceFrame();
  EXPECT_EQ(vm.Now(), t);  // no wait
  vm.PaceFadeStep();
  EXPECT_EQ(vm.Now(), t + pc::FadeStepTime);
  EXPECT_EQ(pc::FadeStepTime * 1000, 5 * pc::TimeUnitsPerSecond);
}

TEST_F(VirtualMachineTest, KeyboardBufferKeepsFifteenKeystrokes) {
  EXPECT_EQ(pc::PeekWord(0x40, 0x1A), pc::PeekWord(0x40, 0x1C));
  for (int i = 0; i < 20; ++i) vm.PushKeystroke(static_cast<std::uint16_t>(0x100 + i));
  // Head stays; tail has moved 15 words round the 16-word ring.
  EXPECT_EQ(pc::PeekWord(0x40, 0x1A), 0x1E);
  EXPECT_EQ(pc::PeekWord(0x40, 0x1C), 0x1E + 15 * 2);
  EXPECT_EQ(pc::PeekWord(0x40, 0x1E), 0x100);
  EXPECT_EQ(pc::PeekWord(0x40, 0x1E + 14 * 2), 0x10E);
  EXPECT_EQ(pc::PeekWord(0x41, 0x1A), 0);  // only the BIOS data segment answers
}

std::vector<int> breakRuns;
void BreakHandler() {
  breakRuns.push_back(1);
  pc::Exit(42);
}

TEST_F(VirtualMachineTest, ABreakRunsItsHandlerOnceOnTheMainFlowAtAWait) {
  breakRuns.clear();
  pc::SetBreakHandler(BreakHandler);
  vm.RequestBreak();
  EXPECT_TRUE(breakRuns.empty());  // nothing happens until the program waits
  const int code = vm.Run([] {
    for (;;) pc::Idle();
  });
  EXPECT_EQ(code, 42);
  EXPECT_EQ(breakRuns.size(), 1u);
  pc::Machine::Activate(&vm);
  pc::Idle();  // delivered once only
  EXPECT_EQ(breakRuns.size(), 1u);
}

TEST_F(VirtualMachineTest, ABreakWithoutAHandlerEndsTheProgram) {
  vm.RequestBreak();
  EXPECT_EQ(vm.Run([] {
    for (;;) pc::PaceFadeStep();
  }),
            0);
}

TEST_F(VirtualMachineTest, HeapLimitMakesAllocationsFailWith203) {
  vm.SetHeapLimit(1);
  const int code = vm.Run([] {
    void* a = pc::GetMem(100);
    pc::FreeMem(a, 100);
    pc::GetMem(100);  // never returns
    pc::Exit(0);
  });
  EXPECT_EQ(code, pc::HeapOverflowError);
}

TEST_F(VirtualMachineTest, AHangingProgramIsStopped) {
  vm.timeLimit = pc::FromSeconds(2);
  EXPECT_THROW(vm.Run([] {
    for (;;) pc::Idle();
  }),
               pc::ProgramHung);
}

// The BIOS's timer counts the time of day at 0040:006Ch (low word) and
// 006Eh (high word), on each machine from its own start.
TEST_F(VirtualMachineTest, TheBiosTimeOfDayIsTheMachinesOwn) {
  constexpr std::uint32_t Ticks = 65536 + 3;
  vm.AdvanceTo(Ticks * pc::TimerPeriod(65536));
  EXPECT_EQ(vm.BiosTimeOfDay(), Ticks);
  EXPECT_EQ(pc::PeekWord(pc::BiosDataSegment, pc::TimeOfDayLowOffset), 3);
  EXPECT_EQ(pc::PeekWord(pc::BiosDataSegment, pc::TimeOfDayHighOffset), 1);
  {
    pc::VirtualMachine other;
    pc::Machine::Activate(&other);
    other.AdvanceTo(2 * pc::TimerPeriod(65536));
    EXPECT_EQ(pc::PeekWord(pc::BiosDataSegment, pc::TimeOfDayLowOffset), 2);
    EXPECT_EQ(pc::PeekWord(pc::BiosDataSegment, pc::TimeOfDayHighOffset), 0);
    pc::Machine::Activate(&vm);
  }
  EXPECT_EQ(vm.BiosTimeOfDay(), Ticks);
  EXPECT_EQ(pc::PeekWord(pc::BiosDataSegment, 0x0070), 0);  // a word the machine does not keep
}

TEST_F(VirtualMachineTest, AbsentPortsFloatHigh) {
  EXPECT_EQ(pc::In(0x3F8), 0xFF);
  vm.SetOpl2(nullptr);
  EXPECT_EQ(pc::In(pc::OplIndexPort), 0xFF);  // no card
  pc::SilentOpl2 card;
  vm.SetOpl2(&card);
  EXPECT_EQ(pc::In(pc::OplIndexPort), 0x00);  // a card that answers
}

// A card that notes the bus time of every access.
struct TimingCard final : pc::Opl2Port {
  struct Access {
    char kind;  // 'i'ndex, 'd'ata, 's'tatus
    pc::Time t;
  };
  std::vector<Access> accesses;
  void WriteIndex(pc::Time t, std::uint8_t) override { accesses.push_back({'i', t}); }
  void WriteData(pc::Time t, std::uint8_t) override { accesses.push_back({'d', t}); }
  std::uint8_t ReadStatus(pc::Time t) override {
    accesses.push_back({'s', t});
    return 0x00;
  }
  std::vector<pc::Time> DataTimes() const {
    std::vector<pc::Time> times;
    for (const Access& a : accesses) {
      if (a.kind == 'd') times.push_back(a.t);
    }
    return times;
  }
};

TEST_F(VirtualMachineTest, EachAccessToTheCardTakesOneBusCycle) {
  TimingCard card;
  vm.SetOpl2(&card);
  vm.AdvanceTo(pc::TimerPeriod(65536) / 3);
  const pc::Time start = vm.Now();
  const std::uint8_t retrace = pc::In(pc::InputStatusPort);
  OplWrite(0xA0, 0x41);
  OplWrite(0xB0, 0x32);
  // Index, six reads, data, 22 reads: 30 accesses one cycle apart, about
  // 30 us for a register write, longer than a chip sample (20.1 us) and a
  // 44.1 kHz sample (22.7 us).
  ASSERT_EQ(card.accesses.size(), 60u);
  for (std::size_t i = 0; i < card.accesses.size(); ++i) {
    EXPECT_EQ(card.accesses[i].t, start + static_cast<pc::Time>(i) * pc::IoCycle) << i;
  }
  EXPECT_EQ(card.accesses[7].kind, 'd');
  EXPECT_NEAR(pc::Seconds(pc::IoCycle) * 1e6, 1.0, 0.01);
  EXPECT_EQ(card.DataTimes()[1] - card.DataTimes()[0], 30 * pc::IoCycle);
  EXPECT_GT(pc::Seconds(30 * pc::IoCycle), 1.0 / 44100);
  // The rest of the machine keeps its own time: the clock stood still and
  // the retrace bit reads as before.
  EXPECT_EQ(vm.Now(), start);
  EXPECT_EQ(pc::In(pc::InputStatusPort), retrace);
  EXPECT_EQ(vm.CardBusTime(), start + 60 * pc::IoCycle);

  // Once the bus is free again, an access happens at the machine's time:
  // a timer interrupt's writes start when it is due.
  card.accesses.clear();
  pc::SetIntVec(pc::TimerInterruptVector, [] {
    ticks.push_back(machine->Now());
    OplWrite(0x20, 0x01);
    pc::Out(pc::PicCommandPort, pc::EndOfInterrupt);
  });
  vm.AdvanceTo(pc::TimerPeriod(65536));
  ASSERT_EQ(ticks.size(), 1u);
  ASSERT_EQ(card.accesses.size(), 30u);
  EXPECT_EQ(card.accesses.front().t, ticks[0]);
}

TEST_F(VirtualMachineTest, TheCardsResetTakesAboutEightMilliseconds) {
  TimingCard card;
  vm.SetOpl2(&card);
  const pc::Time start = vm.Now();
  OplDetectReset();
  // The presence test's bare accesses, then 256 register writes.
  const std::vector<pc::Time> data = card.DataTimes();
  ASSERT_EQ(data.size(), 1u + 256u);
  EXPECT_NEAR(pc::Seconds(vm.CardBusTime() - start) * 1000, 7.7, 0.1);
  for (std::size_t i = 2; i < data.size(); ++i) EXPECT_EQ(data[i] - data[i - 1], 30 * pc::IoCycle) << i;
  // Writes made while the reset is still under way on the bus wait for it.
  vm.AdvanceTo(start + pc::FromSeconds(0.004));
  card.accesses.clear();
  OplWrite(0x01, 0x00);
  EXPECT_EQ(card.accesses.front().t, start + static_cast<pc::Time>(3 + 256 * 30) * pc::IoCycle);
}

}  // namespace
