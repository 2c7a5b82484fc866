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
// retrace, PaceFadeStep on the timer's channel 2, which the start-up sets
// counting down from 65,536 over and over (speaker off): the steps of one
// fade end FadeStepTime apart on that clock, the first one FadeStepTime
// after it was called, so that a fade lasts its steps' time even when
// computing a step takes most of one. Idle halts the processor until the
// next interrupt when the loop that calls it reads no port.
#pragma once

#include <cstddef>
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
// How many times the show has written to video memory: the frames it has
// put on the screen.
std::uint32_t VideoWrites();

// Called by MarkStep with the step's name, and by Exit with the exit code
// before the machine is put back; a test build of the program keeps its
// scene table with them.
using StepHook = void (*)(const char* name);
using ExitHook = void (*)(int code);
void SetStepHook(StepHook hook);
void SetExitHook(ExitHook hook);

// Waits until the next vertical retrace begins.
void WaitForRetraceStart();

// Writes a DOS file (created, or emptied first). False if DOS refuses.
bool WriteFile(const char* name, const char* text, std::size_t length);

}  // namespace pc::dos
