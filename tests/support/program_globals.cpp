#include "support/program_globals.h"

#include "driver/demo.h"
#include "driver/timing.h"
#include "music/engine.h"
#include "music/musicunit.h"
#include "platform/virtual/virtual_machine.h"
#include "scenes/landscape.h"
#include "scenes/plasma_caption.h"
#include "scenes/plasma_landscape.h"
#include "scenes/zoomout.h"
#include "textures/fractal.h"
#include "textures/random.h"
#include "video/palette.h"

namespace support {

void ResetProgramGlobals() {
  ResetDemoUnit();
  ResetTimingUnit();
  ResetPaletteUnit();
  ResetRandomUnit();
  ResetFractalUnit();
  landscape::ResetUnit();
  plasma_landscape::ResetUnit();
  plasma_caption::ResetUnit();
  ResetZoomOutUnit();
  ResetEngineUnit();
  ResetMusicUnit();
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
