// A started show on the virtual PC, for running the opening scenes one at
// a time: the buffers allocated, the graphics mode set and the timer
// interrupt advancing TickCount at 50 Hz, all through the real InitDemo.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

#include "driver/demo.h"
#include "driver/timing.h"
#include "music/music.h"
#include "platform/pc.h"
#include "platform/virtual/virtual_machine.h"
#include "support/program_globals.h"
#include "support/virtual_pc.h"
#include "textures/random.h"
#include "video/palette.h"

namespace opening_test {

inline constexpr std::uint16_t AnyKey = 0x1C0D;  // Enter

class OpeningMachine : public VirtualPcTest {
 protected:
  void SetUp() override {
    InitDemo();
    // The timer's first period after start-up still runs at the BIOS rate;
    // from the first tick on the clock beats at 50 Hz.
    const std::int32_t started = CurrentTick();
    while (CurrentTick() == started) vm.Step();
  }

  void TearDown() override {
    // The buffers go with the machine, which frees what the program still
    // holds, as DOS does at exit.
    if (!ended) StopMusic();
    ScreenBuf = TextureBuf = PlasmaBuf = nullptr;
  }

  // Runs a scene. True when it returned; false when it ended the program
  // (through Shutdown, which also frees the buffers).
  bool RunScene(void (*scene)()) {
    const std::optional<int> code = support::RunUntilExit(scene);
    if (!code) return true;
    ended = true;
    exitCode = *code;
    return false;
  }

  // FlipScreen calls so far.
  std::uint64_t Flips() const { return vm.VideoWrites(); }

  static std::array<std::uint8_t, 768> ReadDac() {
    std::array<std::uint8_t, 768> dac{};
    for (int i = 0; i < 256; ++i) GetDacEntry(static_cast<std::uint8_t>(i), dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]);
    return dac;
  }

  bool ended = false;
  int exitCode = -1;
};

}  // namespace opening_test
