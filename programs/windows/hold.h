// The test build's switches (seedsprout-test.exe): the held show, on the
// simulated PC with the window kept on one picture, and the sound's
// figures.
#pragma once

#include "platform/windows/windows_machine.h"

namespace hold {

// Runs the show on the simulated PC until the first retrace after
// TickCount passes `tick`, then shows that picture in the window until it
// is closed (exit code 0). F12 saves it as the real program does.
int Run(int tick, const pc::LiveOptions& options);

// What the sound measured, one figure a line on standard error.
void ReportAudio(const pc::LiveCardStats& stats);

}  // namespace hold
