/*
 * Drives the engine through a test: Start hands it a module and zeroes the tick count, Tick plays
 * and counts, and TakeWrites drains the chip's log, so each call returns only what came since.
 */
#include "engine_fixture.h"

#include "driver/timing.h"
#include "music/engine.h"
#include "music/sequencer.h"

namespace musictest {

void EngineTest::SetUp() { vm.SetOpl2(&chip); }

void EngineTest::TearDown() {
  if (running) Stop();
}

void EngineTest::Start(const ModuleBuilder& module, std::uint8_t mode) { Start(module.Build(), mode); }

void EngineTest::Start(std::vector<std::uint8_t> module, std::uint8_t mode) {
  // A running engine stops before song is replaced, because EngineInit was given a pointer into
  // that buffer.
  if (running) Stop();
  song = std::move(module);
  EngineInit(song.data(), song.size(), &state, &ticks, mode);
  running = true;
  ticksPlayed = 0;
  chip.Clear();
}

void EngineTest::Stop() {
  EngineStop();
  running = false;
}

void EngineTest::Tick(int n) {
  for (int i = 0; i < n; ++i) PlayTick();
  ticksPlayed += n;
}

std::vector<RegisterWrite> EngineTest::TakeWrites() {
  std::vector<RegisterWrite> writes = chip.Writes();
  chip.Clear();
  return writes;
}

void EngineTest::RunInterrupts(std::uint64_t n) {
  const std::uint64_t until = vm.TimerInterruptsRun() + n;
  while (vm.TimerInterruptsRun() < until) vm.Step();
}

}  // namespace musictest
