#include "driver/timing.h"

#include "driver/demo.h"
#include "platform/pc.h"

std::atomic<std::int32_t> TickCount{0};
std::int32_t MarkTick = 0;

void ResetTimingUnit() {
  TickCount.store(0);
  MarkTick = 0;
}

void TickWait(std::uint16_t n) {
  const std::int32_t limit = TickLimit(MarkTick, n);
  while (!TickPassed(limit)) pc::Idle();
}

bool KeyWaiting() {
  // The keyboard interrupt moves the tail; with interrupts off the two
  // pointers are read as one consistent pair.
  pc::DisableInterrupts();
  const std::uint16_t head = pc::PeekWord(pc::BiosDataSegment, pc::KeyboardHeadOffset);
  const std::uint16_t tail = pc::PeekWord(pc::BiosDataSegment, pc::KeyboardTailOffset);
  pc::EnableInterrupts();
  return head != tail;
}

void CheckAbort() {
  if (KeyWaiting()) Shutdown();
}

void WaitTicks(std::uint16_t n) {
  SetMark();
  TickWait(n);
  CheckAbort();
}
