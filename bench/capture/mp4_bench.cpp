// The whole show to an MP4, as a user makes it: seedsprout-capture --mp4,
// from start to a finished file (the capture and ffmpeg's encoding, which
// run side by side). One run, it takes a minute or two.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void WholeShowToMp4(benchmark::State& state) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("seedsprout-bench-" + std::to_string(getpid()) + ".mp4")).string();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execl(SEEDSPROUT_CAPTURE, SEEDSPROUT_CAPTURE, "--mp4", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the capture did not end with 0");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (std::filesystem::exists(file)) state.counters["mp4_bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
  }
  // The show lasts 7601 ticks of 20 ms.
  state.counters["x_real_time"] = benchmark::Counter(152.02 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(WholeShowToMp4)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
