// The show's one clock and the idioms every scene times itself with.
//
// TickCount is advanced by the music's timer interrupt, 50 times a second,
// and only read here. All comparisons are signed 32-bit; limits are formed
// as a constant or as a mark plus an unsigned 16-bit offset.
#pragma once

#include <atomic>
#include <cstdint>

// Written by the timer interrupt only (one tick per interrupt, to the low
// 16 bits), read whole by the main flow.
extern std::atomic<std::int32_t> TickCount;
// A saved TickCount.
extern std::int32_t MarkTick;

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetTimingUnit();

inline std::int32_t CurrentTick() { return TickCount.load(std::memory_order_relaxed); }

// base + n in 32-bit arithmetic, wrapping as the 386's ADD does.
inline std::int32_t TickLimit(std::int32_t base, std::uint16_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + n);
}

inline void SetMark() { MarkTick = CurrentTick(); }

// True once TickCount is strictly greater than limit.
inline bool TickPassed(std::int32_t limit) { return CurrentTick() > limit; }

// Busy loop until TickPassed(MarkTick + n).
void TickWait(std::uint16_t n);

// True while the keyboard buffer holds a keystroke; the keystroke stays there.
bool KeyWaiting();

// Ends the show through Shutdown when a key waits.
void CheckAbort();

// SetMark, TickWait(n), CheckAbort.
void WaitTicks(std::uint16_t n);
