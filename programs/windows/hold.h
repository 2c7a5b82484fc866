// The test build's held show (seedsprout-test.exe): the show on the
// simulated PC, the window kept on one picture.
#pragma once

#include "platform/windows/windows_machine.h"

namespace hold {

// Runs the show on the simulated PC until the first retrace after
// TickCount passes `tick`, then shows that picture in the window until it
// is closed (exit code 0). F12 saves it as the real program does.
int Run(int tick, const pc::win::Options& options);

}  // namespace hold
