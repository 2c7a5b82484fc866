// pc.h on the PC itself: a 386 or later under DOS, in the flat protected
// mode that programs/dos/start.asm sets up.
//
// In and Out are the processor's port instructions, DisableInterrupts and
// EnableInterrupts its CLI and STI, video memory is at A0000h, the BIOS
// data area at 400h, the timer interrupt the real IRQ 0 of the 8253, the
// sound card whatever answers at 388h. BIOS and DOS services run in real
// mode through the start-up. The heap is the block of extended memory the
// start-up took.
//
// The pacing calls wait on the hardware: PaceFrame for the VGA's vertical
// retrace, PaceFadeStep for the next period of a 200 Hz square wave that
// the timer's channel 2 counts, which the start-up programs (speaker off).
#pragma once

#include <cstdint>

#include "platform/dos/startup.h"

namespace pc::dos {

// Takes over from the start-up: the heap, the machine's state.
void Start(const StartupInfo* info);

// The program's address of a physical address.
void* Physical(std::uint32_t address);

// Called at the end of every Idle, PaceFrame and PaceFadeStep, on the main
// flow; a test build of the program stops the show from here.
using PacingHook = void (*)();
void SetPacingHook(PacingHook hook);

// Waits until the next vertical retrace begins.
void WaitForRetraceStart();

}  // namespace pc::dos
