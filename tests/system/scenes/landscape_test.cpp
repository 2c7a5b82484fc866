// The sky plane: its tables, its rays, the sun, the camera, the fade and the
// closing clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "pictures/sprites.h"
#include "scene_harness.h"
#include "scenes/landscape.h"
#include "scenes/scenes.h"

namespace {

using namespace landscape;
using scene_test::FrameRecord;

TEST(LandscapeTables, StepTablesMatchTheirCheckValues) {
  BuildPlaneStepTables();
  struct Case {
    int angle, x, y;
  };
  // Both ends, the quarter turns (where cos or sin is exactly 0 and must
  // not truncate to -1) and one step off each end.
  for (const Case c : {Case{0, 256, 0}, Case{1, 255, 3}, Case{256, 0, 500}, Case{512, -256, 0}, Case{768, 0, -500},
                       Case{1023, 255, -3}}) {
    EXPECT_EQ(PlaneStepX[c.angle], c.x) << "angle " << c.angle;
    EXPECT_EQ(PlaneStepY[c.angle], c.y) << "angle " << c.angle;
  }
  const auto [minX, maxX] = std::minmax_element(std::begin(PlaneStepX), std::end(PlaneStepX));
  const auto [minY, maxY] = std::minmax_element(std::begin(PlaneStepY), std::end(PlaneStepY));
  EXPECT_EQ(*minX, -256);
  EXPECT_EQ(*maxX, 256);
  EXPECT_EQ(*minY, -500);
  EXPECT_EQ(*maxY, 500);
}

TEST(LandscapeTables, RowTableMatchesItsCheckValues) {
  BuildPlaneRowTable();
  const int expected[][2] = {{1, 1030}, {2, 530}, {3, 363}, {4, 280},  {5, 230},  {6, 196},
                             {7, 172},  {36, 57}, {37, 57}, {126, 37}, {127, 37}, {128, 37}};
  for (const auto& e : expected) EXPECT_EQ(PlaneRowTable[e[0]], e[1]) << "step " << e[0];
}

class LandscapeTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    BuildPlaneStepTables();
    BuildPlaneRowTable();
  }
};

// The nearest ray step whose height reaches down to a screen row.
int PlaneStepForRow(int row) {
  int step = 1;
  while (1000 / step + 30 > 199 - row) ++step;
  return step;
}

// The centre column looks along +X one cell per step, so with the map's
// camera row holding column numbers each span shows the step that drew it.
TEST_F(LandscapeTest, EachRayStepFillsTheRowsOfItsHeight) {
  scene_test::FillTextureWithColumnNumbersOnRow128();
  scene_test::FillScreen(0xEE);
  LandscapeColumn(0, 0x0000, StartCameraY, 160);

  auto at = [](int row) { return ScreenBuf[row * 320 + 160]; };
  // The rows of the first drawn steps and of the last one.
  for (int row = 0; row <= 3; ++row) EXPECT_EQ(at(row), 6) << "row " << row;
  for (int row = 4; row <= 27; ++row) EXPECT_EQ(at(row), 7) << "row " << row;
  for (int row = 28; row <= 44; ++row) EXPECT_EQ(at(row), 8) << "row " << row;
  EXPECT_EQ(at(162), 126);

  // Every row 0..162 belongs to the nearest step whose height reaches down
  // to it; nothing below row 162 and no other column is touched.
  std::set<int> drawn;
  for (int row = 0; row <= 162; ++row) {
    const int step = PlaneStepForRow(row);
    EXPECT_EQ(at(row), step) << "row " << row;
    drawn.insert(at(row));
  }
  for (int row = 163; row < 200; ++row) EXPECT_EQ(at(row), 0xEE) << "row " << row;
  for (int row = 0; row < 200; ++row) {
    EXPECT_EQ(ScreenBuf[row * 320 + 159], 0xEE);
    EXPECT_EQ(ScreenBuf[row * 320 + 161], 0xEE);
  }
  EXPECT_EQ(drawn.size(), 51u);
  // Above the screen, or level with a nearer step: these draw nothing.
  for (int step : {1, 2, 3, 4, 5, 37, 40, 127}) EXPECT_EQ(drawn.count(step), 0u) << "step " << step;
}

// Step n of a ray lies n steps out: the sums wrap round the map's edges in
// 16 bits, so the map repeats in every direction.
TEST_F(LandscapeTest, EveryColumnSamplesAlongItsAngleAcrossTheMapEdges) {
  scene_test::FillTextureWithCellHashes();
  constexpr std::uint16_t x0 = 0xFF80, y0 = 0x0040;  // half a cell before the last column, near row 0
  for (const int column : {0, 1, 100, 159, 160, 250, 319}) {
    const int angle = (column + 1888) % 1024;
    LandscapeColumn(static_cast<std::uint16_t>(angle), x0, y0, static_cast<std::uint16_t>(column));
    for (int row = 0; row <= 162; ++row) {
      const int step = PlaneStepForRow(row);
      const auto x = static_cast<std::uint16_t>(x0 + step * PlaneStepX[angle]);
      const auto y = static_cast<std::uint16_t>(y0 + step * PlaneStepY[angle]);
      ASSERT_EQ(ScreenBuf[row * 320 + column], TextureBuf[(y & 0xFF00) | (x >> 8)])
          << "column " << column << ", row " << row;
    }
  }
}

TEST_F(LandscapeTest, SpanWithHighBelowLowDrawsNothing) {
  scene_test::FillScreen(0xEE);
  LandscapeSpan(10, 50, 49, 7);
  LandscapeSpan(10, 50, 50, 7);  // one row: 199 - 50
  for (int row = 0; row < 200; ++row) EXPECT_EQ(ScreenBuf[row * 320 + 10], row == 149 ? 7 : 0xEE) << "row " << row;
}

TEST_F(LandscapeTest, SunFollowsItsPath) {
  struct Case {
    int frame, x, y;
  };
  for (const Case c : {Case{0, 0, 100}, Case{64, 191, 130}, Case{128, 353, 100}, Case{256, 500, 100},
                       Case{768, -500, 100}, Case{1024 + 256, 500, 100}}) {
    EXPECT_EQ(SunX(c.frame), c.x) << "frame " << c.frame;
    EXPECT_EQ(SunY(c.frame), c.y) << "frame " << c.frame;
  }
}

bool AnyOpaque(const SpriteRect& sprite) {
  for (int y = sprite.y; y < sprite.y + sprite.height; ++y) {
    for (int x = sprite.x; x < sprite.x + sprite.width; ++x) {
      if (Atlas[y * AtlasWidth + x] != Transparent) return true;
    }
  }
  return false;
}

// The sun, drawn over the plane, at the two ends of its swing; wrapped by
// whole rows round the side edges, but always inside the picture.
TEST_F(LandscapeTest, SunIsDrawnWhereItsPathSays) {
  ASSERT_TRUE(AnyOpaque(SprSun)) << "the atlas has no sun";
  for (const int frame : {256, 768}) {
    FrameNo = frame;
    CameraX = 0;
    CameraY = StartCameraY;
    DrawLandscapeFrame();
    const int x = SunX(frame), y = SunY(frame);
    int seen = 0;
    for (int row = 0; row < SprSun.height; ++row) {
      for (int column = 0; column < SprSun.width; ++column) {
        const std::uint8_t v = Atlas[(SprSun.y + row) * AtlasWidth + SprSun.x + column];
        const int offset = (y + row) * 320 + x + column;
        ASSERT_GE(offset, 0);
        ASSERT_LT(offset, 64000);
        // Above the tree line nothing covers the sun.
        if (v == Transparent || offset >= 130 * 320) continue;
        EXPECT_EQ(ScreenBuf[offset], v) << "frame " << frame << " sun pixel " << column << ", " << row;
        ++seen;
      }
    }
    EXPECT_GT(seen, 0);
  }
}

TEST_F(LandscapeTest, TreeLineCoversTheHorizonAcrossAllColumns) {
  ASSERT_TRUE(AnyOpaque(SprTreeLine)) << "the atlas has no tree line";
  scene_test::FillTextureWithColumnNumbersOnRow128();
  for (const int frame : {0, 300, 700}) {
    FrameNo = frame;
    CameraX = 0;
    CameraY = StartCameraY;
    DrawLandscapeFrame();
    for (int row = 160; row <= 184; ++row) {
      for (int column = 0; column < 320; ++column) {
        const std::uint8_t v = ScreenBuf[row * 320 + column];
        ASSERT_TRUE(v == 166 || (v >= 224 && v <= 241))
            << "frame " << frame << ": " << int{v} << " at " << column << ", " << row;
      }
    }
  }
}

struct SceneFrame : FrameRecord {
  std::uint16_t cameraX = 0;
  std::int32_t frameNo = 0;
  bool groundKept = true;        // rows 185..199 hold the ground colour
  bool planeIndicesOnly = true;  // rows 0..129 hold the fractal's or the sun's indices
  bool treesCover = true;        // rows 160..184 hold the tree line's indices only
};

// What a frame of the scene shows in its three bands, and where the camera
// stood.
SceneFrame Inspect(const FrameRecord& r) {
  SceneFrame f;
  static_cast<FrameRecord&>(f) = r;
  f.cameraX = CameraX;
  f.frameNo = FrameNo;
  for (int o = 185 * 320; o < 64000; ++o) f.groundKept = f.groundKept && ScreenBuf[o] == GroundColour;
  for (int o = 0; o < 130 * 320; ++o) {
    const std::uint8_t v = ScreenBuf[o];
    f.planeIndicesOnly = f.planeIndicesOnly && ((v >= 1 && v <= 192) || (v >= 252 && v <= 254));
  }
  // No sky and no trail of the sun below the tree tops.
  for (int o = 160 * 320; o < 185 * 320; ++o) {
    const std::uint8_t v = ScreenBuf[o];
    f.treesCover = f.treesCover && (v == 166 || (v >= 224 && v <= 241));
  }
  return f;
}

// The camera starts at column 0 of row 128 and moves by `speed`, at most
// once per frame and once every six ticks; on this machine, whose frames
// are short, exactly every six ticks.
void ExpectCameraMovesEverySixTicks(const std::vector<FrameRecord>& frames, const std::vector<SceneFrame>& scene,
                                    std::size_t n, std::int16_t speed) {
  EXPECT_EQ(scene[0].cameraX, 0);
  EXPECT_EQ(CameraY, StartCameraY);
  std::int32_t lastMove = SceneStart;
  int moves = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto step = static_cast<std::uint16_t>(scene[k].cameraX - scene[k - 1].cameraX);
    if (step == 0) continue;
    ASSERT_EQ(step, static_cast<std::uint16_t>(speed)) << "frame " << k;
    ASSERT_EQ(frames[k - 1].tick - lastMove, 6) << "frame " << k;
    lastMove = frames[k - 1].tick;
    ++moves;
  }
  EXPECT_EQ(moves, 133);
}

// The gradient palette with the sun's colours.
void ExpectGradientWithSun(const std::array<std::uint8_t, 768>& dac) {
  auto entry = [&dac](int i) { return std::array<int, 3>{dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}; };
  EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(entry(64), (std::array<int, 3>{0, 0, 63}));
  EXPECT_EQ(entry(128), (std::array<int, 3>{63, 63, 63}));
  EXPECT_EQ(entry(220), (std::array<int, 3>{0, 28, 0}));
  EXPECT_EQ(entry(252), (std::array<int, 3>{63, 63, 0}));
  EXPECT_EQ(entry(253), (std::array<int, 3>{63, 50, 0}));
  EXPECT_EQ(entry(254), (std::array<int, 3>{63, 40, 0}));
}

class LandscapeRunTest : public scene_test::SceneTest, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(LandscapeRunTest, RunsItsEightHundredTicks) {
  const std::int16_t speed = GetParam();
  std::vector<FrameRecord> frames;
  std::vector<SceneFrame> scene;
  std::vector<std::uint8_t> firstTop, wrappedTop;  // rows 0..59 of two frames
  RecordFrames(frames, [&](FrameRecord& r) {
    if (scene.empty()) firstTop.assign(ScreenBuf, ScreenBuf + 60 * 320);
    if (!scene.empty() && wrappedTop.empty() && CameraX == 0 && scene.back().cameraX != 0) {
      wrappedTop.assign(ScreenBuf, ScreenBuf + 60 * 320);
    }
    scene.push_back(Inspect(r));
  });
  ScreenBuf[65535] = LastByteMarker;
  const std::uint64_t flipsBefore = vm.VideoWrites();

  ASSERT_FALSE(RunUntilExit([speed] { LandscapeScene(speed); }));

  // One record per frame and one for the closing clear.
  const std::size_t n = vm.VideoWrites() - flipsBefore - 1;
  ASSERT_EQ(frames.size(), n + 1);
  ASSERT_GT(n, 1000u);
  EXPECT_EQ(frames[0].tick, SceneStart);
  for (std::size_t k = 0; k + 1 < n; ++k) ASSERT_LE(frames[k].tick - SceneStart, 800) << "frame " << k;
  EXPECT_EQ(frames[n - 1].tick - SceneStart, 801);
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_EQ(scene[k].frameNo, static_cast<std::int32_t>(k));
    ASSERT_TRUE(scene[k].groundKept) << "frame " << k;
    ASSERT_TRUE(scene[k].planeIndicesOnly) << "frame " << k;
    ASSERT_TRUE(scene[k].treesCover) << "frame " << k;
  }

  ASSERT_NO_FATAL_FAILURE(ExpectCameraMovesEverySixTicks(frames, scene, n, speed));
  // 128 moves of two cells bring the camera back to column 0, and the sky
  // goes on as if the map had no edge.
  ASSERT_FALSE(wrappedTop.empty());
  EXPECT_EQ(wrappedTop, firstTop);

  // The gradient palette with the sun's colours, until the fade.
  ExpectGradientWithSun(frames[0].dac);
  scene_test::ExpectFadeStepsPerFrame(frames, 128 * 3, 63, SceneStart, 730);
  // Seventy ticks are about a hundred frames here: black by the end, then
  // the closing clear, shown.
  ExpectFadedOutAndCleared(frames);
}

INSTANTIATE_TEST_SUITE_P(BothWays, LandscapeRunTest, ::testing::Values(std::int16_t{512}, std::int16_t{-512}),
                         [](const auto& info) { return info.param > 0 ? std::string("Forwards") : "Backwards"; });

TEST_F(LandscapeTest, SlowFramesMoveTheCameraOncePerFrameAndFadeOnlyPartly) {
  std::vector<FrameRecord> frames;
  std::vector<std::uint16_t> camera;
  SlowFramesBy(10);
  RecordFrames(frames, [&camera](FrameRecord&) { camera.push_back(CameraX); });

  ASSERT_FALSE(RunUntilExit([] { LandscapeScene(512); }));

  // Every frame is more than five ticks long: one move each, never two.
  const std::size_t n = frames.size() - 1;
  ASSERT_GT(n, 50u);
  for (std::size_t k = 1; k < n; ++k) {
    ASSERT_EQ(static_cast<std::uint16_t>(camera[k] - camera[k - 1]), 512) << "frame " << k;
  }
  // Too few frames in the last 70 ticks to reach black.
  scene_test::ExpectFadeStepsPerFrame(frames, 128 * 3, 63, SceneStart, 730);
  EXPECT_GT(frames.back().dac[128 * 3], 0);
  EXPECT_LT(frames.back().dac[128 * 3], 63);
}

}  // namespace
