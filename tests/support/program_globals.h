// The program-wide variables of the system, as the program finds them when
// it starts, and running a piece of the system until it ends the program.
// For tests, benchmarks and the fuzzer; no test framework needed.
#pragma once

#include <functional>
#include <optional>

namespace pc {
class VirtualMachine;
}

namespace support {

// Puts every program-wide variable of the system back to its value at
// program start, each unit through its own reset. A test that runs part of
// the show after another one starts from the same state as the program does.
void ResetProgramGlobals();

// Runs body on the active machine. The exit code when it ended the
// program through Exit (Shutdown, an error), nothing when it returned.
std::optional<int> RunUntilExit(const std::function<void()>& body);

// Runs the whole show on the machine from program start until it exits;
// returns the exit code.
int RunShow(pc::VirtualMachine& machine);

}  // namespace support
