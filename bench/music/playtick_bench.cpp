// The cost of one player tick, the work the timer interrupt does 50 times
// a second with interrupts masked.
//
// The module is dense: all nine channels have an event with an effect on
// every row, and two thirds of them start a note (16 register writes, each
// with its 28 status reads). The chip is a silent card on the virtual PC,
// so the figure includes the port accesses through the platform layer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "music/engine.h"
#include "music/sequencer.h"
#include "music/state.h"
#include "platform/opl2_port.h"
#include "platform/virtual/virtual_machine.h"
#include "support/module_builder.h"

namespace {

class DensePlayer {
 public:
  explicit DensePlayer(std::uint8_t speed) : song_(musictest::DenseModule()) {
    machine_.SetOpl2(&chip_);
    pc::Machine::Activate(&machine_);
    EngineInit(song_.data(), song_.size(), &state_, &ticks_, 1);
    state_.Speed = state_.TickCountdown = speed;
  }
  ~DensePlayer() {
    EngineStop();
    pc::Machine::Activate(nullptr);
  }

 private:
  pc::VirtualMachine machine_;
  pc::SilentOpl2 chip_;
  std::vector<std::uint8_t> song_;
  PlayerState state_{};
  std::atomic<std::int32_t> ticks_{0};
};

// At the song's speed: one row tick and five effect ticks per row.
void BM_PlayTick(benchmark::State& bench) {
  DensePlayer player(6);
  for (auto _ : bench) PlayTick();
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PlayTick);

// Speed 1: every tick is a row tick, the heaviest tick there is.
void BM_PlayTickEveryTickARow(benchmark::State& bench) {
  DensePlayer player(1);
  for (auto _ : bench) PlayTick();
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PlayTickEveryTickARow);

}  // namespace
