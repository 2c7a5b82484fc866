// oplrender's peak memory against the length of the stream it renders:
// whole runs of the program on VGM files of one note and long waits (10,
// 37 and 74 minutes of sound), written to a WAV file with a spectrogram.
// The peak resident size (counter peak_rss_MB) stays the same for every
// length, because the program streams its input and its output.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "formats/vgm.h"

namespace {

const std::string Oplrender = SEEDSPROUT_OPLRENDER;

// A VGM file: a note, then waits of 65,535 samples.
std::string LongWaits(int waits) {
  formats::VgmBuilder b;
  for (const auto& [reg, value] : {std::pair{0x20, 0x01}, {0x60, 0xF0}, {0x80, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}})
    b.Write(0, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
  const std::vector<std::uint8_t> f = b.Finish(static_cast<std::uint64_t>(waits) * 65535);
  return {f.begin(), f.end()};
}

void BM_OplrenderPeakMemory(benchmark::State& state) {
  const int waits = static_cast<int>(state.range(0));
  char pattern[] = "/tmp/oplrender_bench_XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string in = dir + "/in.vgm", wav = dir + "/out.wav", png = dir + "/out.png";
  std::FILE* f = std::fopen(in.c_str(), "wb");
  const std::string vgm = LongWaits(waits);
  std::fwrite(vgm.data(), 1, vgm.size(), f);
  std::fclose(f);
  long peakKb = 0;
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(Oplrender.c_str(), Oplrender.c_str(), in.c_str(), wav.c_str(), "--spectrogram", png.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("oplrender failed");
    peakKb = std::max(peakKb, usage.ru_maxrss);
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
  state.counters["minutes"] = waits * 65535.0 / 44100.0 / 60.0;
  state.counters["input_KB"] = static_cast<double>(vgm.size()) / 1024.0;
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_OplrenderPeakMemory)->Arg(400)->Arg(1500)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
