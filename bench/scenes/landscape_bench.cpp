// One frame's drawing of each of the show's three closing scenes. (The
// whole show is timed in bench/platform.)
#include <benchmark/benchmark.h>

#include <cstring>

#include "driver/demo.h"
#include "driver/timing.h"
#include "platform/virtual/virtual_machine.h"
#include "scenes/landscape.h"
#include "scenes/plasma_caption.h"
#include "scenes/plasma_landscape.h"
#include "support/program_globals.h"
#include "textures/fractal.h"
#include "textures/random.h"

namespace {

// The system started on a machine of its own, for drawing frames without
// running a scene.
class Started {
 public:
  Started() {
    support::ResetProgramGlobals();
    pc::Machine::Activate(&vm_);
    InitDemo();
  }
  ~Started() {
    support::RunUntilExit(&Shutdown);
    pc::Machine::Activate(nullptr);
  }

 private:
  pc::VirtualMachine vm_;
};

void BM_SkyPlaneFrame(benchmark::State& state) {
  Started system;
  using namespace landscape;
  BuildPlaneStepTables();
  BuildPlaneRowTable();
  MakeFractal(TextureBuf, 255, 255);
  std::memset(ScreenBuf, GroundColour, 64000);
  CameraX = 0;
  CameraY = StartCameraY;
  FrameNo = 0;
  for (auto _ : state) {
    DrawLandscapeFrame();
    benchmark::DoNotOptimize(ScreenBuf[0]);
    CameraX = static_cast<std::uint16_t>(CameraX + 512);
    ++FrameNo;
  }
}
BENCHMARK(BM_SkyPlaneFrame);

// The plasma map and the terrain, together and apart.
void BM_PlasmaLandscapeFrame(benchmark::State& state) {
  Started system;
  using namespace plasma_landscape;
  InitPlasmaLandscape();
  CameraY = StartCameraY;
  PlasmaPhase = 0;
  const bool map = state.range(0) != 2, terrain = state.range(0) != 1;
  MakePlasmaMap();
  for (auto _ : state) {
    if (map) MakePlasmaMap();
    if (terrain) {
      PlaceCamera();
      std::memset(ScreenBuf, 0, 64000);
      DrawTerrainColumns();
    }
    benchmark::DoNotOptimize(ScreenBuf[0]);
    TickCount.fetch_add(1);
  }
}
BENCHMARK(BM_PlasmaLandscapeFrame)->ArgName("part")->Arg(0)->Arg(1)->Arg(2);  // 0 both, 1 map, 2 terrain

void BM_CaptionFrame(benchmark::State& state) {
  Started system;
  using namespace plasma_caption;
  SetCaptionPalette();
  BuildCaptionPlasmaTables();
  // Late in the scene: every caption is drawn.
  SceneStart = 0;
  TickCount = 500;
  CaptionPhase = 0;
  for (auto _ : state) {
    DrawCaptionPlasma();
    DrawCaptions();
    benchmark::DoNotOptimize(ScreenBuf[0]);
    CaptionPhase = static_cast<std::uint8_t>(CaptionPhase + 5);
  }
}
BENCHMARK(BM_CaptionFrame);

}  // namespace
