// What the real-mode start-up (programs/dos/start.asm) hands the program
// when it calls it in protected mode.
//
// The program runs in one flat address space whose offset 0 is the linear
// address `base`; physical memory is reached at its physical address minus
// base (offsets wrap around at 4 GB). The start-up keeps the switches to
// real mode: BIOS and DOS services, hardware interrupts whose handlers are
// the BIOS's or DOS's, and the way out, which puts the machine back as DOS
// had it.
#pragma once

#include <cstdint>

namespace pc::dos {

// The registers of a real-mode call: in before it, out after it.
struct RealModeRegisters {
  std::uint32_t eax, ebx, ecx, edx, esi, edi;
  std::uint16_t ds, es;
  std::uint16_t flags;  // after the call: bit 0 is the carry flag
  std::uint16_t unused;
};

struct StartupInfo {
  std::uint32_t base;        // linear address of offset 0
  std::uint32_t pspLinear;   // linear address of the program segment prefix
  std::uint32_t heapLinear;  // linear address of the extended memory taken
  std::uint32_t heapSize;    // its size in bytes
  // Interrupt `vector` in real mode with *registers (a BIOS or DOS call).
  void (*realModeInt)(std::uint8_t vector);
  // The real-mode handler of a hardware interrupt (chaining to it).
  void (*reflect)(std::uint8_t vector);
  // Puts the machine back and returns to DOS with the exit code.
  [[noreturn]] void (*exit)(int code);
  RealModeRegisters* registers;
  // The program's IRQ 0 handler, called with interrupts disabled; null
  // while the BIOS's handler runs on IRQ 0.
  void (*volatile* timerHandler)();
  // Non-zero while timerHandler is set: the start-up's real-mode code holds
  // a timer interrupt that comes in real mode until the program can take it.
  volatile std::uint8_t* timerOwned;
  // Set by Ctrl-Break and Ctrl-C.
  volatile std::uint8_t* breakFlag;
};

}  // namespace pc::dos
