// The player engine's lifecycle and its timer interrupt.
//
// EngineInit takes over the system timer: interrupt 08h points at
// TimerInterrupt and channel 0 of the interval timer runs at 50 Hz. Each
// interrupt adds one to the system's tick counter and then plays one tick
// of the song (PlayTick), all of it with interrupts masked, so a tick is one
// indivisible unit. EngineStop gives the timer back first and only then
// silences the chip, so no tick can run once it has begun the reset.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "music/module.h"
#include "platform/pc.h"

struct PlayerState;

// --- The engine's context, one for the whole program -----------------------

// 1 once OplDetectReset has found the chip; never cleared. While it is 0
// PlayTick does nothing, so a machine without a card plays in silence with
// the same timing.
extern std::uint8_t ChipPresent;
// The counter the interrupt advances (the low 16 bits only).
extern std::atomic<std::int32_t>* EngineTickWord;
// The song and the state block, from EngineInit until EngineStop; they
// belong to the caller, who keeps them in place all that time. (The type
// is spelled `struct PlayerState` in these declarations so that the music
// unit's variable of that name, musicunit.h, cannot hide it.)
extern SongImage EngineSong;
extern struct PlayerState* EngineState;
// 0 (or anything but 1): the engine owns the system timer. 1: the engine
// leaves the timer alone and nothing drives PlayTick.
extern std::uint8_t TimerMode;
// The interrupt 08h handler in place before EngineInit.
extern pc::InterruptHandler SavedTimerVector;
// The last value written to register BDh (the depth bits of command 9);
// 0 at program start and never reset.
extern std::uint8_t RhythmShadow;
// A position jump or pattern break to carry out after the current row.
extern std::uint8_t JumpPending;
extern std::uint8_t JumpRow;
extern std::uint8_t JumpOrder;

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetEngineUnit();

// --- Timer constants -----------------------------------------------------------

inline constexpr std::uint16_t StartDivisor = 0x5D37;      // 23,863: 50.001 Hz
inline constexpr std::uint16_t StopDivisor = 0xFFFF;       // 65,535, the divisor given back
inline constexpr std::uint32_t TempoDividend = 1'193'180;  // the timer's input clock in Hz
inline constexpr std::uint8_t InitialSpeed = 6;            // ticks per row

// --- Lifecycle -------------------------------------------------------------------

// Starts the engine on a song image of songSize bytes and a state block of
// PlayerStateSize bytes. Detects and resets the chip, clears the state
// block, builds the track table and, in mode 0, installs the interrupt
// handler and sets the timer to 50 Hz. The first row plays on the sixth
// interrupt after it returns.
void EngineInit(const std::uint8_t* song, std::size_t songSize, struct PlayerState* state,
                std::atomic<std::int32_t>* tickWord, std::uint8_t mode);

// Gives the timer and interrupt 08h back (mode 0) and resets the chip,
// which silences it. Afterwards the engine holds neither block.
void EngineStop();

// The interrupt 08h handler: one tick, then end of interrupt.
void TimerInterrupt();

// Command 7's timer rate: tempo 0 sets divisor FFFFh (about 18.2 Hz) in
// either mode; a tempo of 32 or more (command 7 gives up to 127) sets about
// tempo interrupts a second, unless the engine leaves the timer alone.
// Tempos 1..31 set the row speed instead and are never passed here; they
// are ignored.
void SetTickRate(std::uint8_t tempo);
