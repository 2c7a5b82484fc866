// The PC as the system sees it.
//
// The intro was written for DOS on a 386 with a VGA card and an OPL2 FM
// card. Everything it needs from that machine goes through the handful of
// calls below, named after what they stand for on the real hardware: port
// I/O, interrupt masking, the interrupt vector table, video memory, the BIOS
// video mode switch and keyboard buffer, and DOS's text output, heap and
// program exit. Each backend of the platform implements them (machine.h
// lists them): the live one with a window and sound, the virtual one with
// simulated time that the capture tool and the tests run on, the web one
// on a page's clock and canvas.
//
// Besides the hardware there are three calls with no DOS counterpart, each
// standing in for something a 386 gives without being asked:
//   Idle          - made by every busy loop between two looks at what it
//                   waits for; on the PC the CPU simply spun, here the
//                   backend sleeps (live), advances simulated time
//                   (virtual) or gives the thread back to the browser
//                   (web).
//   PaceFrame,
//   PaceFadeStep  - the time a 386 spent drawing a frame or computing one
//                   step of a palette fade. Today's machines do both in
//                   microseconds, so without them the effects would race.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// --- I/O ports -----------------------------------------------------------

// The ports the system uses.
inline constexpr std::uint16_t PicCommandPort = 0x20;   // 8259: write 20h = end of interrupt
inline constexpr std::uint16_t PitChannel0Port = 0x40;  // 8253: divisor, low byte then high byte
inline constexpr std::uint16_t OplIndexPort = 0x388;    // OPL2: write register index, read status
inline constexpr std::uint16_t OplDataPort = 0x389;     // OPL2: write register value
inline constexpr std::uint16_t DacReadIndexPort = 0x3C7;
inline constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t DacDataPort = 0x3C9;
inline constexpr std::uint16_t InputStatusPort = 0x3DA;  // bit 3: vertical retrace

inline constexpr std::uint8_t EndOfInterrupt = 0x20;
inline constexpr std::uint8_t VerticalRetraceBit = 0x08;

std::uint8_t In(std::uint16_t port);
void Out(std::uint16_t port, std::uint8_t value);

// --- Interrupts ----------------------------------------------------------

// CLI and STI. While interrupts are disabled the timer interrupt waits; it
// runs as soon as they are enabled again. Disabling twice is the same as
// disabling once, as on the CPU.
void DisableInterrupts();
void EnableInterrupts();

// An interrupt handler: runs with interrupts disabled, must acknowledge
// the interrupt controller itself (EndOfInterrupt to PicCommandPort).
using InterruptHandler = void (*)();

inline constexpr std::uint8_t TimerInterruptVector = 0x08;

// DOS functions 35h and 25h.
InterruptHandler GetIntVec(std::uint8_t vector);
void SetIntVec(std::uint8_t vector, InterruptHandler handler);

// --- Video ---------------------------------------------------------------

inline constexpr std::uint8_t GraphicsMode = 0x13;  // 320 x 200, 256 colours
inline constexpr std::uint8_t TextMode = 0x03;      // 80 x 25 colour text
inline constexpr std::size_t VideoMemorySize = 64000;

// Interrupt 10h, function 00h. Mode 13h clears video memory and loads the
// BIOS default palette (entry 0 black); mode 03h blanks the picture and
// gives the console back for text output.
void SetVideoMode(std::uint8_t mode);

// Copies count bytes to video memory at segment A000h, starting at offset,
// like REP MOVSD. Bytes past the 64,000 of the picture are dropped.
void VideoWrite(std::uint16_t offset, const std::uint8_t* source, std::size_t count);

// --- BIOS data area ------------------------------------------------------

// Reads a word of the BIOS data area at segment 0040h. The keyboard buffer
// lives there: head at 001Ah, tail at 001Ch; they differ while a keystroke
// waits. Every other address reads 0.
inline constexpr std::uint16_t BiosDataSegment = 0x0040;
inline constexpr std::uint16_t KeyboardHeadOffset = 0x001A;
inline constexpr std::uint16_t KeyboardTailOffset = 0x001C;
std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset);

// --- DOS -------------------------------------------------------------------

// Writes to standard output (DOS function 40h on handle 1).
void WriteStdout(const char* text, std::size_t length);

// Ends the program with an exit code (DOS function 4Ch). The backend puts
// the display and the sound devices away; the system has already restored
// what it took over.
[[noreturn]] void Exit(int code);

// The heap. GetMem never returns null: when the block cannot be had the
// program stops with the heap-overflow run-time error 203, which is also
// its exit code, as Turbo Pascal's heap manager did.
inline constexpr int HeapOverflowError = 203;
void* GetMem(std::size_t size);
void FreeMem(void* block, std::size_t size);

// The Ctrl-Break handler (interrupt 23h). Closing the window or a SIGINT or
// SIGTERM raises it; it is run on the main flow at the next Idle, PaceFrame
// or PaceFadeStep, and only once. It must not return. Until one is set a
// break ends the program with exit code 0.
using BreakHandler = void (*)();
void SetBreakHandler(BreakHandler handler);

// --- Stand-ins for the speed of a 386 --------------------------------------

// Called by every busy loop between two looks at what it waits for.
void Idle();

// Called by the frame presentation before it copies a frame: if no vertical
// retrace has begun since the previous call, waits until the next one
// begins, so no frame loop runs faster than the 70 Hz display.
void PaceFrame();

// Called once per step of a palette fade: each step takes FadeStepTime.
void PaceFadeStep();

// --- Observation -------------------------------------------------------------

// The main flow announces each step of its scene sequence by name, so that
// the capture tool can report when each one ran. No effect on the show.
void MarkStep(const char* name);

}  // namespace pc
