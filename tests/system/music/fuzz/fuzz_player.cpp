// Plays arbitrary bytes as a song module: the engine starts on them (mode
// 0, owning the virtual PC's timer), runs for several thousand timer
// interrupts and stops. Besides the sanitizers' own checks, every run
// verifies what must hold for any module, however broken:
//   - the chip only ever sees whole register writes (index, six status
//     reads, value, twenty-two status reads) or the presence test;
//   - while the song plays, only registers of the nine melodic channels,
//     their operators and BDh are written, and frequency writes keep the
//     unused bits clear;
//   - the state stays in its ranges: row 0..63, order position inside the
//     song, volumes and levels 0..63, arpeggio phase 0..2, and each
//     channel's pitch (note plus offset) on the chip's scale 0..2,713;
//   - the tick word advances by one per interrupt, in its low half;
//   - the timer divisor is one command 7 can set;
//   - the module is never written;
//   - after EngineStop no interrupt reaches the engine.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/engine.h"
#include "music/module.h"
#include "music/opl.h"
#include "music/state.h"
#include "platform/virtual/virtual_machine.h"
#include "tests/support/invariant.h"

namespace {

constexpr std::uint64_t TicksPerRun = 3000;

// Register indexes of the melodic channels and their operators.
bool PlayableRegister(std::uint8_t r) {
  if (r == 0xBD) return true;
  if ((r >= 0xA0 && r <= 0xA8) || (r >= 0xB0 && r <= 0xB8) || (r >= 0xC0 && r <= 0xC8)) return true;
  const int group = r & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    const int slot = r & 0x1F;
    return slot <= 0x15 && (slot & 0x07) <= 5;
  }
  return false;
}

// A chip that follows the protocol of every access.
class CheckingChip final : public pc::Opl2Port {
 public:
  bool playing = false;  // between EngineInit and EngineStop

  void WriteIndex(pc::Time, std::uint8_t index) override {
    Check(step_ == Idle, "an index write interrupts a register write");
    index_ = index;
    step_ = AfterIndex;
    reads_ = 0;
  }
  void WriteData(pc::Time, std::uint8_t value) override {
    if (step_ == AfterIndex && reads_ == 0) {
      // The presence test's bare pair: 01h to register 02h, then a status read.
      Check(index_ == 0x02 && value == 0x01 && !playing, "a value written without the index delay");
      step_ = PresenceRead;
      return;
    }
    Check(step_ == AfterIndex && reads_ == 6, "a value written without six status reads after the index");
    if (playing) {
      Check(PlayableRegister(index_), "a register outside the melodic channels written during play");
      if (index_ >= 0xB0 && index_ <= 0xB8) Check((value & 0xC0) == 0, "unused bits of a B0h register set");
    }
    step_ = AfterValue;
    reads_ = 0;
  }
  std::uint8_t ReadStatus(pc::Time) override {
    if (step_ == PresenceRead) {
      step_ = Idle;
      return 0x00;
    }
    Check(step_ != Idle, "a status read outside a register write");
    ++reads_;
    if (step_ == AfterIndex) Check(reads_ <= 6, "more than six status reads after an index");
    if (step_ == AfterValue && reads_ == 22) step_ = Idle;
    return 0x00;
  }
  void CheckIdle() const { Check(step_ == Idle, "a register write left unfinished"); }

 private:
  enum Step { Idle, AfterIndex, PresenceRead, AfterValue };
  Step step_ = Idle;
  std::uint8_t index_ = 0;
  int reads_ = 0;
};

bool DivisorCommandSevenCanSet(std::uint32_t divisor) {
  if (divisor == 0xFFFF || divisor == StartDivisor) return true;
  for (std::uint32_t tempo = 32; tempo <= 127; ++tempo) {
    if (divisor == TempoDividend / tempo) return true;
  }
  return false;
}

void CheckState(const PlayerState& state, const SongImage& song) {
  Check(state.RowPos < PatternRows, "row past 63");
  const std::uint8_t length = SongByte(song, SongLengthPos);
  Check(state.OrderPos < length || state.OrderPos == 0, "order position past the song");
  Check(state.Speed >= 1 && state.Speed <= 31, "speed outside 1..31");
  for (int c = 0; c < ChannelCount; ++c) {
    const ChannelState& S = state.ChannelState[c];
    Check(S.Volume <= 63, "volume above 63");
    Check(S.ArpStep <= 2, "arpeggio phase past 2");
    Check(state.CarrierLevel[c] <= 63 && state.ModulatorLevel[c] <= 63, "base level above 63");
    Check((state.EmptyRows[c] & 0x7F) == 0 || (state.EmptyRows[c] & 0x80) != 0, "rows pending outside a run");
    const int pitch = NotePitch(S.Note, S.Octave) + S.PitchOffset;
    Check(pitch >= 0 && pitch <= TopPitch, "channel pitch off the scale");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> module(data, data + size);
  pc::VirtualMachine vm;
  CheckingChip chip;
  vm.SetOpl2(&chip);
  pc::Machine::Activate(&vm);

  // The engine's program-wide context starts afresh for every module.
  ChipPresent = 0;
  RhythmShadow = 0;
  JumpPending = JumpRow = JumpOrder = 0;
  SavedTimerVector = nullptr;

  PlayerState state;
  std::atomic<std::int32_t> ticks{0x00017FF0};  // the low half wraps during the run
  EngineInit(module.data(), module.size(), &state, &ticks, 0);
  Check(ChipPresent == 1, "the chip was not found");
  chip.playing = true;

  std::uint64_t interrupts = 0;
  vm.onTimerInterrupt = [&] {
    ++interrupts;
    const auto expected = static_cast<std::uint32_t>(0x00010000u | ((0x7FF0u + interrupts) & 0xFFFFu));
    Check(static_cast<std::uint32_t>(ticks.load()) == expected, "tick word off its count");
    CheckState(state, EngineSong);
  };
  while (interrupts < TicksPerRun) vm.Step();
  Check(DivisorCommandSevenCanSet(vm.TimerDivisor()), "a timer divisor command 7 cannot set");

  vm.onTimerInterrupt = nullptr;
  chip.CheckIdle();
  chip.playing = false;
  EngineStop();
  chip.CheckIdle();
  Check(pc::GetIntVec(pc::TimerInterruptVector) == &pc::BiosTimerInterrupt, "the timer vector not given back");
  Check(vm.TimerDivisor() == 0xFFFF, "the stop divisor not written");
  const std::int32_t ticksAtStop = ticks.load();
  vm.AdvanceTo(vm.Now() + pc::FromSeconds(0.2));
  Check(ticks.load() == ticksAtStop, "a tick ran after EngineStop");

  Check(std::equal(module.begin(), module.end(), data), "the module was written");
  pc::Machine::Activate(nullptr);
  return 0;
}
