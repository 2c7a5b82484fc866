// The windows' CPU path (the live and the Windows displays): one frame scaled to common window sizes.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sharp_scaler.h"

namespace {

void ScaleFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  pc::DisplayedFrame frame;
  frame.mode = pc::GraphicsMode;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  for (std::size_t i = 0; i < frame.dac.size(); ++i) frame.dac[i] = static_cast<std::uint8_t>(i % 64);
  pc::SharpScaler scaler;
  scaler.Resize(w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  for (auto _ : state) {
    scaler.Scale(frame, out.data(), w);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(ScaleFrame)->Args({960, 720})->Args({1280, 960})->Args({1920, 1440})->Unit(benchmark::kMicrosecond);

}  // namespace
