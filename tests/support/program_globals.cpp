#include "support/program_globals.h"

#include <algorithm>
#include <iterator>

#include "driver/demo.h"
#include "driver/timing.h"
#include "music/engine.h"
#include "music/musicunit.h"
#include "platform/virtual/virtual_machine.h"
#include "scenes/landscape.h"
#include "scenes/plasma_caption.h"
#include "scenes/plasma_landscape.h"
#include "textures/random.h"
#include "video/palette.h"

namespace support {

namespace {

template <typename T, std::size_t N>
void Clear(T (&table)[N]) {
  std::fill(std::begin(table), std::end(table), T{});
}

}  // namespace

void ResetProgramGlobals() {
  // driver/
  TickCount.store(0);
  MarkTick = 0;
  ScreenBuf = TextureBuf = PlasmaBuf = nullptr;
  Clear(SinTab);
  Clear(CosTab);
  // video/
  SavedPal.fill(0);
  WhitePal.fill(0);
  // textures/
  RandSeed = 0;
  // scenes/
  Clear(landscape::PlaneStepX);
  Clear(landscape::PlaneStepY);
  Clear(landscape::PlaneRowTable);
  landscape::CameraX = landscape::CameraY = 0;
  landscape::MapIndex = 0;
  landscape::FrameNo = 0;
  landscape::SceneStart = 0;
  Clear(plasma_landscape::TerrainStepX);
  Clear(plasma_landscape::TerrainStepY);
  Clear(plasma_landscape::TerrainRowTable);
  Clear(plasma_landscape::TerrainRowByHeight);
  Clear(plasma_landscape::PlasmaWarp);
  Clear(plasma_landscape::PlasmaRipple);
  plasma_landscape::CameraX = plasma_landscape::CameraY = 0;
  plasma_landscape::Heading = 0;
  plasma_landscape::CameraHeight = 0;
  plasma_landscape::PlasmaPhase = 0;
  plasma_landscape::ColumnPhase = 0;
  plasma_landscape::MapIndex = 0;
  Clear(plasma_caption::CaptionWarp);
  Clear(plasma_caption::CaptionRipple);
  plasma_caption::SceneStart = 0;
  plasma_caption::CaptionPhase = 0;
  plasma_caption::CaptionColumnPhase = 0;
  // music/: the engine's context and the music unit's blocks.
  ChipPresent = 0;
  EngineTickWord = nullptr;
  EngineSong = {};
  EngineState = nullptr;
  TimerMode = 0;
  SavedTimerVector = nullptr;
  RhythmShadow = 0;
  JumpPending = JumpRow = JumpOrder = 0;
  SongCopy = nullptr;
  PlayerState = nullptr;
  TickCountPtr = nullptr;
  SongLoaded = false;
}

std::optional<int> RunUntilExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const pc::ProgramExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

int RunShow(pc::VirtualMachine& machine) {
  ResetProgramGlobals();
  return machine.Run(&DemoMain);
}

}  // namespace support
