// What the program needs from the page's script (programs/web/page_library.js).
#pragma once

#include <cstddef>

namespace pc::page {

// Gives the thread to the browser until the page's clock
// (performance.now, in milliseconds) reaches `ms`, or for as short a time
// as the browser allows; the program's stack is kept meanwhile.
void SuspendUntil(double ms);

// The program wrote to standard output.
void Stdout(const char* text, std::size_t length);

// The program announced a step of its scene sequence.
void Step(const char* name);

// The sound card made a block of samples at the output's rate; its first
// frame is heard at machine time `startMs`.
void SoundBlock(const float* samples, std::size_t frames, double startMs);

}  // namespace pc::page
