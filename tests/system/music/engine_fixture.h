// A virtual PC with a recording chip, and the engine started on a test
// module.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "music/state.h"
#include "platform/virtual/virtual_machine.h"
#include "recording_chip.h"
#include "support/module_builder.h"
#include "support/virtual_pc.h"

namespace musictest {

// The machine and the program-wide variables come from VirtualPcTest,
// which puts the engine's context back to its start values (the engine
// itself never clears ChipPresent or RhythmShadow).
class EngineTest : public VirtualPcTest {
 protected:
  // Plugs the recording chip into the machine.
  void SetUp() override;
  // Stops an engine still running.
  void TearDown() override;

  // Starts the engine on the module, by default in mode 1 so that the test
  // drives PlayTick itself, and forgets the chip accesses of the start.
  void Start(const ModuleBuilder& module, std::uint8_t mode = 1);
  void Start(std::vector<std::uint8_t> module, std::uint8_t mode = 1);
  void Stop();

  // n player ticks. The first row tick is the sixth tick after Start.
  void Tick(int n = 1);
  void FirstRow() { Tick(6); }
  // Plays on to the next row tick (Speed ticks on from a row tick).
  void NextRow() { Tick(state.Speed); }
  // At speed 6: plays up to just before the row tick of a row of the first
  // order position.
  void SkipToRow(int row) { Tick(5 + 6 * row - ticksPlayed); }

  // The register writes since the last call.
  std::vector<RegisterWrite> TakeWrites();
  // Plays a row of the first order position (at speed 6): the writes of its
  // row tick and of its five effect ticks, a list for each tick.
  std::vector<std::vector<RegisterWrite>> RowWrites(int row) {
    SkipToRow(row);
    TakeWrites();
    std::vector<std::vector<RegisterWrite>> perTick;
    for (int t = 0; t < 6; ++t) {
      Tick();
      perTick.push_back(TakeWrites());
    }
    return perTick;
  }

  // Runs timer interrupts on the machine until n more have run.
  void RunInterrupts(std::uint64_t n);

  ChannelState& Ch(int c) { return state.ChannelState[c]; }

  RecordingOpl2 chip;
  std::vector<std::uint8_t> song;
  PlayerState state{};
  std::atomic<std::int32_t> ticks{0};
  bool running = false;
  int ticksPlayed = 0;  // since Start
};

}  // namespace musictest
