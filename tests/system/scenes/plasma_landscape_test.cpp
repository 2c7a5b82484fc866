// The plasma landscape: its tables, the plasma heights, the camera that
// follows the clock, the rays over the height field, the fade and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "scene_harness.h"
#include "scenes/plasma_landscape.h"
#include "scenes/scenes.h"

namespace {

using namespace plasma_landscape;
using scene_test::FrameRecord;

class PlasmaLandscapeTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    InitPlasmaLandscape();
    CameraY = StartCameraY;
    PlasmaPhase = 0;
  }
};

TEST_F(PlasmaLandscapeTest, TablesMatchTheirCheckValues) {
  struct Case {
    int angle, x, y;
  };
  for (const Case c : {Case{0, 256, 0}, Case{1, 255, 0}, Case{512, 0, 256}, Case{1024, -256, 0}, Case{1536, 0, -256},
                       Case{2047, 255, 0}}) {
    EXPECT_EQ(TerrainStepX[c.angle], c.x) << "angle " << c.angle;
    EXPECT_EQ(TerrainStepY[c.angle], c.y) << "angle " << c.angle;
  }
  const int rows[][2] = {{1, 1100}, {2, 600}, {3, 433}, {4, 350}, {5, 300}, {6, 266}, {7, 242}, {127, 107}, {128, 107}};
  for (const auto& r : rows) EXPECT_EQ(TerrainRowTable[r[0]], r[1]) << "step " << r[0];
  // Heights lift a sample by 32 / step rows, truncated toward zero either way.
  EXPECT_EQ(TerrainRow(3, -1), 443);
  EXPECT_EQ(TerrainRow(3, 1), 423);
  EXPECT_EQ(TerrainRow(10, 0), 200);
  EXPECT_EQ(TerrainRow(1, 100), -2100);
  // Every step and every height difference: the same as a plain division.
  for (int step = 1; step <= TerrainSteps; ++step) {
    for (std::int32_t h = -255; h <= 255; ++h) {
      ASSERT_EQ(TerrainRow(step, h), TerrainRowTable[step] - h * 32 / step) << "step " << step << ", h " << h;
    }
  }
}

TEST_F(PlasmaLandscapeTest, PlasmaHeightsStayInRangeAndRepeatWithThePhase) {
  MakePlasmaMap();
  EXPECT_EQ(PlasmaPhase, 5);
  // Column 0 at phase 0, column 1 two phase units on.
  EXPECT_EQ(PlasmaBuf[0], 67);
  EXPECT_EQ(PlasmaBuf[1], 69);
  struct Case {
    int column, row, height;
  };
  for (const Case c : {Case{0, 5, 70}, Case{128, 128, 67}, Case{255, 255, 64}, Case{77, 31, 42}}) {
    EXPECT_EQ(PlasmaBuf[c.row * 256 + c.column], c.height) << "phase 0 at " << c.column << ", " << c.row;
  }
  const std::vector<std::uint8_t> first(PlasmaBuf, PlasmaBuf + BufferSize);

  // Five units a frame visit all 256 phases before coming back to 0.
  std::set<int> phases;
  for (int frame = 1; frame < 256; ++frame) {
    phases.insert(PlasmaPhase);
    MakePlasmaMap();
    const auto [lo, hi] = std::minmax_element(PlasmaBuf, PlasmaBuf + BufferSize);
    ASSERT_GE(*lo, 11) << "frame " << frame;
    ASSERT_LE(*hi, 111) << "frame " << frame;
    if (frame == 1) {
      EXPECT_NE(std::vector<std::uint8_t>(PlasmaBuf, PlasmaBuf + BufferSize), first);
    }
  }
  EXPECT_EQ(phases.size(), 255u);
  EXPECT_EQ(PlasmaPhase, 0);
  MakePlasmaMap();
  EXPECT_EQ(std::vector<std::uint8_t>(PlasmaBuf, PlasmaBuf + BufferSize), first);

  PlasmaPhase = 125;
  MakePlasmaMap();
  for (const Case c : {Case{0, 0, 97}, Case{128, 128, 97}, Case{255, 255, 98}, Case{77, 31, 82}}) {
    EXPECT_EQ(PlasmaBuf[c.row * 256 + c.column], c.height) << "phase 125 at " << c.column << ", " << c.row;
  }
}

TEST_F(PlasmaLandscapeTest, CameraAndHeadingFollowTheAbsoluteTickCount) {
  MakePlasmaMap();
  struct Case {
    std::int32_t tick;
    std::uint16_t cameraX;
    std::int16_t heading;
    std::int16_t lookX, lookY;  // the centre column's step
  };
  for (const std::int32_t turns : {0, 2048}) {
    for (const Case c : {Case{0, 0x0000, -512, 0, -256}, Case{512, 0x3200, 0, 256, 0}, Case{1024, 0x0000, 512, 0, 256},
                         Case{1536, 0xCE00, 0, 256, 0}}) {
      TickCount = c.tick + turns;
      PlaceCamera();
      EXPECT_EQ(CameraX, c.cameraX) << "tick " << TickCount;
      EXPECT_EQ(Heading, c.heading) << "tick " << TickCount;
      const int centre = (Heading + 160 + ColumnAngleBase) & (TerrainAngles - 1);
      EXPECT_EQ(TerrainStepX[centre], c.lookX) << "tick " << TickCount;
      EXPECT_EQ(TerrainStepY[centre], c.lookY) << "tick " << TickCount;
      EXPECT_EQ(CameraHeight, PlasmaBuf[0x8000 + (CameraX >> 8)]) << "tick " << TickCount;
    }
  }
}

// A ray along +X from column 0 over row 128, whose colours name the step.
class TerrainRayTest : public PlasmaLandscapeTest {
 protected:
  void SetUp() override {
    PlasmaLandscapeTest::SetUp();
    scene_test::FillTextureWithColumnNumbersOnRow128();
    std::memset(PlasmaBuf, 60, BufferSize);
    CameraHeight = 60;
    scene_test::FillScreen(0xEE);
  }
  static int At(int row) { return ScreenBuf[row * 320 + 160]; }
};

TEST_F(TerrainRayTest, LevelGroundConvergesOnTheHorizon) {
  TerrainColumn(0, 0x0000, StartCameraY, 160);
  // Each row belongs to the nearest step that reaches up to it; steps 1 to
  // 10 land at row 200 or below and draw nothing, step 127 tops out at 107.
  for (int row = 107; row < 200; ++row) {
    int step = 1;
    while (100 + 1000 / step > row) ++step;
    ASSERT_EQ(At(row), step) << "row " << row;
  }
  EXPECT_EQ(At(199), 11);
  EXPECT_EQ(At(190), 11);
  EXPECT_EQ(At(189), 12);
  for (int row = 0; row < 107; ++row) ASSERT_EQ(At(row), 0xEE) << "row " << row;
  for (int row = 0; row < 200; ++row) {
    ASSERT_EQ(ScreenBuf[row * 320 + 159], 0xEE);
    ASSERT_EQ(ScreenBuf[row * 320 + 161], 0xEE);
  }
}

// Over level ground, with the camera turned and standing near the map's
// corner: each column's steps lie along its own angle, wrapping in 16 bits.
TEST_F(TerrainRayTest, EveryColumnSamplesAlongItsAngleAcrossTheMapEdges) {
  scene_test::FillTextureWithCellHashes();
  CameraX = 0xFF80;
  CameraY = 0x0040;
  for (const std::int16_t heading : {-512, 0, 300, 512}) {
    Heading = heading;
    scene_test::FillScreen(0xEE);
    DrawTerrainColumns();
    for (const int column : {0, 1, 100, 160, 250, 319}) {
      const int angle = (heading + column + 1888 + 2048) % 2048;
      for (int row = 107; row < 200; ++row) {
        int step = 1;
        while (100 + 1000 / step > row) ++step;
        const auto x = static_cast<std::uint16_t>(CameraX + step * TerrainStepX[angle]);
        const auto y = static_cast<std::uint16_t>(CameraY + step * TerrainStepY[angle]);
        ASSERT_EQ(ScreenBuf[row * 320 + column], TextureBuf[(y & 0xFF00) | (x >> 8)])
            << "heading " << heading << ", column " << column << ", row " << row;
      }
      for (int row = 0; row < 107; ++row) ASSERT_EQ(ScreenBuf[row * 320 + column], 0xEE);
    }
  }
}

TEST_F(TerrainRayTest, AHillHidesWhatLiesBehindIt) {
  // Twenty units up at step 20: 150 - 640 / 20 = row 118. Level steps 21
  // to 55 land at rows 118 and below and stay hidden; step 56 peeks over.
  PlasmaBuf[128 * 256 + 20] = 80;
  TerrainColumn(0, 0x0000, StartCameraY, 160);
  for (int row = 118; row <= 151; ++row) ASSERT_EQ(At(row), 20) << "row " << row;
  EXPECT_EQ(At(152), 19);
  EXPECT_EQ(At(117), 56);
  std::set<int> drawn;
  for (int row = 0; row < 200; ++row) drawn.insert(At(row));
  for (int step = 21; step <= 55; ++step) EXPECT_EQ(drawn.count(step), 0u) << "step " << step;
}

struct LandscapeFrame : FrameRecord {
  std::uint16_t cameraX = 0;
  std::int16_t heading = 0;
  std::uint8_t phase = 0;
  bool indicesInRange = true;  // sky 0 above the terrain's 1..192, row 0 all sky
};

class PlasmaLandscapeRunTest : public scene_test::SceneTest {
 protected:
  std::vector<FrameRecord> frames;
  std::vector<LandscapeFrame> scene;
  void Record() {
    RecordFrames(frames, [this](FrameRecord& r) {
      LandscapeFrame f;
      static_cast<FrameRecord&>(f) = r;
      f.cameraX = CameraX;
      f.heading = Heading;
      f.phase = PlasmaPhase;
      for (int o = 0; o < 64000; ++o) f.indicesInRange = f.indicesInRange && ScreenBuf[o] <= 192;
      for (int o = 0; o < 320; ++o) f.indicesInRange = f.indicesInRange && ScreenBuf[o] == 0;
      scene.push_back(f);
    });
  }
};

TEST_F(PlasmaLandscapeRunTest, RunsTwoThousandTicksAndFadesAtTheEnd) {
  // Started part-way into the clock's 2048-tick cycle: the camera keeps to
  // the absolute count.
  TickCount = 300;
  Record();
  ScreenBuf[65535] = LastByteMarker;
  const std::uint64_t flipsBefore = vm.VideoWrites();

  ASSERT_FALSE(RunUntilExit([] { PlasmaLandscapeScene(); }));

  const std::size_t n = vm.VideoWrites() - flipsBefore - 1;
  ASSERT_EQ(frames.size(), n + 1);
  const std::int32_t start = MarkTick;
  EXPECT_EQ(frames[0].tick, start);
  for (std::size_t k = 0; k + 1 < n; ++k) ASSERT_LE(frames[k].tick - start, 2000) << "frame " << k;
  EXPECT_EQ(frames[n - 1].tick - start, 2001);

  std::set<std::int32_t> checkedTicks;
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(scene[k].indicesInRange) << "frame " << k;
    // The plasma moves on by five per frame, however many ticks pass.
    ASSERT_EQ(scene[k].phase, static_cast<std::uint8_t>(5 * (k + 1))) << "frame " << k;
    // Time stands still on this machine while a frame is drawn: frame k
    // was drawn at the tick at which frame k - 1 was presented.
    const std::int32_t drawnAt = k == 0 ? start : frames[k - 1].tick;
    const std::int32_t phaseOfClock = drawnAt % 2048;
    if (phaseOfClock == 512 || phaseOfClock == 1024 || phaseOfClock == 1536) {
      EXPECT_EQ(scene[k].cameraX, phaseOfClock == 512 ? 0x3200 : phaseOfClock == 1024 ? 0x0000 : 0xCE00);
      EXPECT_EQ(scene[k].heading, phaseOfClock == 1024 ? 512 : 0);
      checkedTicks.insert(phaseOfClock);
    }
  }
  EXPECT_EQ(checkedTicks.size(), 3u);

  // The gradient palette with the top range black, until the fade.
  const auto& dac = frames[0].dac;
  EXPECT_EQ(dac[128 * 3], 63);
  EXPECT_EQ(dac[64 * 3 + 2], 63);
  for (int e = 193; e <= 255; ++e) {
    ASSERT_EQ(dac[e * 3] + dac[e * 3 + 1] + dac[e * 3 + 2], 0) << "entry " << e;
  }
  scene_test::ExpectFadeStepsPerFrame(frames, 128 * 3, 63, start, 1830);
  EXPECT_EQ(MarkTick, start);
  ExpectFadedOutAndCleared(frames);
}

TEST_F(PlasmaLandscapeRunTest, SlowFramesFadeOnlyPartly) {
  SlowFramesBy(20);
  Record();
  ASSERT_FALSE(RunUntilExit([] { PlasmaLandscapeScene(); }));
  ASSERT_GT(frames.size(), 50u);
  scene_test::ExpectFadeStepsPerFrame(frames, 128 * 3, 63, MarkTick, 1830);
  EXPECT_GT(frames.back().dac[128 * 3], 0);
  EXPECT_LT(frames.back().dac[128 * 3], 63);
}

}  // namespace
