#include "music/engine.h"

#include <cstring>

#include "music/opl.h"
#include "music/sequencer.h"
#include "music/state.h"

std::uint8_t ChipPresent = 0;
std::atomic<std::int32_t>* EngineTickWord = nullptr;
SongImage EngineSong;
PlayerState* EngineState = nullptr;
std::uint8_t TimerMode = 0;
pc::InterruptHandler SavedTimerVector = nullptr;
std::uint8_t RhythmShadow = 0;
std::uint8_t JumpPending = 0;
std::uint8_t JumpRow = 0;
std::uint8_t JumpOrder = 0;

void ResetEngineUnit() {
  ChipPresent = 0;
  EngineTickWord = nullptr;
  EngineSong = {};
  EngineState = nullptr;
  TimerMode = 0;
  SavedTimerVector = nullptr;
  RhythmShadow = 0;
  JumpPending = JumpRow = JumpOrder = 0;
}

namespace {

constexpr std::uint8_t LeaveTimerAlone = 1;

// Channel 0 keeps the mode the BIOS set up (low byte, then high byte); the
// new divisor takes over at the end of the running period.
void WriteTimerDivisor(std::uint16_t divisor) {
  pc::Out(pc::PitChannel0Port, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::Out(pc::PitChannel0Port, static_cast<std::uint8_t>(divisor >> 8));
}

}  // namespace

void EngineInit(const std::uint8_t* song, std::size_t songSize, PlayerState* state, std::atomic<std::int32_t>* tickWord,
                std::uint8_t mode) {
  EngineTickWord = tickWord;
  EngineSong = SongImage{song, songSize};
  EngineState = state;

  OplDetectReset();

  std::memset(state, 0, PlayerStateSize);
  BuildTrackTable(EngineSong, *state);
  state->TickCountdown = InitialSpeed;
  state->Speed = InitialSpeed;

  TimerMode = mode;
  if (mode == LeaveTimerAlone) return;

  // The state block is complete before the first interrupt can come.
  pc::DisableInterrupts();
  SavedTimerVector = pc::GetIntVec(pc::TimerInterruptVector);
  pc::SetIntVec(pc::TimerInterruptVector, TimerInterrupt);
  WriteTimerDivisor(StartDivisor);
  pc::EnableInterrupts();
}

void EngineStop() {
  if (TimerMode != LeaveTimerAlone) {
    pc::DisableInterrupts();
    // Not divisor 0 (65,536), the BIOS's own start-up value: 65,535.
    WriteTimerDivisor(StopDivisor);
    // Without a preceding EngineInit there is no saved handler to put
    // back, and the vector is left as it is.
    if (SavedTimerVector != nullptr) pc::SetIntVec(pc::TimerInterruptVector, SavedTimerVector);
    pc::EnableInterrupts();
  }
  // From here on no tick runs: the chip is the main flow's again.
  OplDetectReset();
  EngineSong = SongImage{};
  EngineState = nullptr;
}

void TimerInterrupt() {
  // Only the low 16 bits count: the addition wraps at 65,536 and never
  // carries into the high half. The interrupt is the counter's only writer.
  const auto ticks = static_cast<std::uint32_t>(EngineTickWord->load(std::memory_order_relaxed));
  EngineTickWord->store(static_cast<std::int32_t>((ticks & 0xFFFF0000u) | ((ticks + 1) & 0x0000FFFFu)),
                        std::memory_order_relaxed);
  PlayTick();
  // Acknowledged only now: the whole tick, chip writes included, runs
  // before the controller can deliver the next interrupt.
  pc::Out(pc::PicCommandPort, pc::EndOfInterrupt);
}

void SetTickRate(std::uint8_t tempo) {
  if (tempo == 0) {
    WriteTimerDivisor(StopDivisor);
    return;
  }
  if (tempo < 32 || TimerMode == LeaveTimerAlone) return;
  WriteTimerDivisor(static_cast<std::uint16_t>(TempoDividend / tempo));
}
