// The whole show on the virtual PC, as the capture tool runs it without
// outputs. Every global of the system starts at zero once per process, so
// each run happens in a fresh child process; the time measured is that
// child's, from fork to exit.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "driver/demo.h"
#include "platform/virtual/virtual_machine.h"

namespace {

void WholeShow(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      pc::VirtualMachine machine;
      pc::SilentOpl2 chip;
      machine.SetOpl2(&chip);
      _exit(machine.Run(&DemoMain));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the show did not end with exit code 0");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  // The show lasts 7601 ticks of 20 ms.
  state.counters["x_real_time"] = benchmark::Counter(152.02 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(WholeShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
