#include "driver/demo.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "driver/timing.h"
#include "music/music.h"
#include "platform/pc.h"
#include "scenes/scenes.h"
#include "video/screen.h"

std::uint8_t* ScreenBuf = nullptr;
std::uint8_t* TextureBuf = nullptr;
std::uint8_t* PlasmaBuf = nullptr;
std::int16_t SinTab[256];
std::int16_t CosTab[256];

void ResetDemoUnit() {
  ScreenBuf = TextureBuf = PlasmaBuf = nullptr;
  std::fill(std::begin(SinTab), std::end(SinTab), 0);
  std::fill(std::begin(CosTab), std::end(CosTab), 0);
}

namespace {

constexpr std::int32_t ShowEndTick = 7600;
constexpr char Goodbye[] = "Kiitos!\r\n";

// Rounds to the nearest integer, halfway cases to even (the FPU's default
// rounding; no table entry lies near a half).
std::int16_t RoundToInt16(double value) { return static_cast<std::int16_t>(std::nearbyint(value)); }

}  // namespace

void BuildSineTables() {
  for (int i = 0; i < 256; ++i) {
    SinTab[i] = RoundToInt16(30.0 * std::sin(i * std::numbers::pi / 128.0));
    CosTab[i] = RoundToInt16(20.0 * std::cos(i * std::numbers::pi / 64.0));
  }
}

void InitDemo() {
  ScreenBuf = static_cast<std::uint8_t*>(pc::GetMem(BufferSize));
  TextureBuf = static_cast<std::uint8_t*>(pc::GetMem(BufferSize));
  PlasmaBuf = static_cast<std::uint8_t*>(pc::GetMem(BufferSize));

  BuildSineTables();

  SetGraphicsMode();
  StartMusic();
}

void FinalWait() {
  while (!TickPassed(ShowEndTick)) pc::Idle();
}

void Shutdown() {
  pc::MarkStep("Shutdown");
  pc::FreeMem(ScreenBuf, BufferSize);
  pc::FreeMem(TextureBuf, BufferSize);
  pc::FreeMem(PlasmaBuf, BufferSize);
  SetTextMode();
  StopMusic();
  pc::WriteStdout(Goodbye, sizeof Goodbye - 1);
  pc::Exit(0);
}

void DemoMain() {
  InitDemo();
  // A close request (Ctrl-Break) takes the same way out as a keystroke.
  pc::SetBreakHandler(Shutdown);

  pc::MarkStep("DissolveScene");
  DissolveScene();
  pc::MarkStep("TitleScene");
  TitleScene();
  pc::MarkStep("ZoomOutScene");
  ZoomOutScene();
  pc::MarkStep("LandscapeScene");
  LandscapeScene(512);
  pc::MarkStep("PlasmaLandscapeScene");
  PlasmaLandscapeScene();
  pc::MarkStep("LandscapeScene");
  LandscapeScene(static_cast<std::int16_t>(0xFE00));  // -512: the other way
  pc::MarkStep("PlasmaCaptionScene");
  PlasmaCaptionScene();
  pc::MarkStep("FinalWait");
  FinalWait();
  Shutdown();
}
