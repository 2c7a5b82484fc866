// Running one scene on a virtual PC and watching it frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/virtual/virtual_machine.h"
#include "support/virtual_pc.h"

namespace scene_test {

// What a scene had on hand when it presented one frame. The display shows
// a frame at the start of every retrace; these scenes wait for one retrace
// per frame, so each displayed frame is one frame of the scene, recorded
// with the drawing it is about to copy (ScreenBuf) and the state of the
// scene at that moment.
struct FrameRecord {
  std::int32_t tick = 0;    // TickCount, the same the frame's tests read
  std::uint64_t flips = 0;  // FlipScreen calls made before this one
  std::array<std::uint8_t, 768> dac{};
};

// A fresh machine with the system started (buffers, tables, graphics mode,
// clock), the clock, the mark and the random generator back at 0, and a
// black frame presented, as a scene finds it after the one before.
class SceneTest : public VirtualPcTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs body; true when it ended the program (a key through Shutdown),
  // false when it returned.
  bool RunUntilExit(const std::function<void()>& body);

  // Records every displayed frame; extra runs first, on the same frame.
  void RecordFrames(std::vector<FrameRecord>& frames, std::function<void(FrameRecord&)> extra = {});

  // A scene's end: the DAC black at the last displayed frame, ScreenBuf
  // cleared but for its last byte (the clear covers 65,535 bytes; a test
  // puts LastByteMarker there first) and the cleared picture shown.
  void ExpectFadedOutAndCleared(const std::vector<FrameRecord>& frames);
  static constexpr std::uint8_t LastByteMarker = 0x5A;

  // Adds ticks to the clock at every displayed frame: a machine whose
  // frames take that long.
  void SlowFramesBy(std::int32_t ticks) { slowdown_ = ticks; }

 private:
  std::int32_t slowdown_ = 0;
  bool ended_ = false;
};

// Checks a scene's fade-out: DAC byte `component` (of 768) at every
// displayed frame, which was `initial` when the scene started, against the
// number of earlier frames at which more than `after` ticks had passed
// since start. The last record may be the closing frame.
void ExpectFadeStepsPerFrame(const std::vector<FrameRecord>& frames, int component, std::uint8_t initial,
                             std::int32_t start, std::int32_t after);

// A map for following rays: TextureBuf row 128 (the camera's row) holds the
// column number, so a ray along +X from column 0 colours each span with
// the step that drew it. Every other byte is 0.
void FillTextureWithColumnNumbersOnRow128();

// Gives every cell of TextureBuf a colour of its own choosing (1..192),
// so that a pixel tells which cell a ray sampled.
void FillTextureWithCellHashes();

// Fills the whole of ScreenBuf with v.
void FillScreen(std::uint8_t v);

}  // namespace scene_test
