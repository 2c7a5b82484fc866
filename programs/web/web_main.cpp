// seedsprout.js / seedsprout.wasm: the intro in a web page.
//
// The page's script (page/page.js) calls the functions below. The
// show runs on the web machine (page clock, sound), or, with the page's
// test switch, on the virtual machine (simulated time, silent), whose
// frames are the same on every run as the capture tool's.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "platform/virtual/virtual_machine.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_machine.h"
#include "platform/web/web_page.h"

namespace {

// The picture as the canvas takes it: 320 x 200 pixels of R, G, B, A.
std::uint8_t rgba[pc::VideoMemorySize * 4];
pc::DisplayedFrame displayed;
std::uint64_t shownGeneration = ~0ull;

void FrameToRgba(const pc::DisplayedFrame& frame) {
  const pc::Colours shown = pc::FrameColours(frame);
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = pc::RgbaBytesWord(shown[i]);
  auto* out = reinterpret_cast<std::uint32_t*>(rgba);
  for (std::size_t i = 0; i < pc::VideoMemorySize; ++i) out[i] = colours[frame.pixels[i]];
}

pc::WebMachine* live = nullptr;

// --- The test switch: the virtual machine ---------------------------------------

struct VirtualRun {
  pc::VirtualMachine machine;
  pc::WebCard card;  // answers the program as the chip does; no sound
  std::vector<std::int32_t> snapshotTicks;
  std::vector<bool> taken;
  std::int32_t holdTick = -1;
  bool frameNew = false;
  double lastYieldMs = 0;
};
VirtualRun* virtualRun = nullptr;

// The virtual show runs as fast as the page can run it, giving the thread
// back this often so that its frames are shown and the page answers.
constexpr double VirtualSliceMs = 12.0;

// Keeps `frame` on the page and the show stopped there, for good.
[[noreturn]] void Hold(VirtualRun& run, const pc::DisplayedFrame& frame) {
  displayed = frame;
  run.frameNew = true;
  while (run.frameNew) pc::page::SuspendUntil(emscripten_get_now() + 4);
  EM_ASM({ Module.page.held(); });
  for (;;) pc::page::SuspendUntil(emscripten_get_now() + 250);
}

}  // namespace

extern "C" {

// Asks for a snapshot (test switch only): the frame shown at the first
// retrace after TickCount passes `tick`, handed to the page's
// snapshot(tick) when it is shown.
EMSCRIPTEN_KEEPALIVE void seedsprout_request_snapshot(int tick) {
  if (virtualRun == nullptr) virtualRun = new VirtualRun;
  virtualRun->snapshotTicks.push_back(tick);
  virtualRun->taken.push_back(false);
}

// Stops the show for good at the frame shown at the first retrace after
// TickCount passes `tick` (test switch only), which stays on the page.
EMSCRIPTEN_KEEPALIVE void seedsprout_hold(int tick) {
  if (virtualRun == nullptr) virtualRun = new VirtualRun;
  virtualRun->holdTick = tick;
}

// Runs the show until it ends; returns its exit code (asynchronously: the
// page calls it through ccall with async).
EMSCRIPTEN_KEEPALIVE int seedsprout_run(int useVirtual) {
  if (useVirtual) {
    if (virtualRun == nullptr) virtualRun = new VirtualRun;
    VirtualRun& run = *virtualRun;
    run.machine.SetOpl2(&run.card);
    run.lastYieldMs = emscripten_get_now();
    run.machine.onDisplayedFrame = [&run](const pc::DisplayedFrame& frame) {
      for (std::size_t i = 0; i < run.snapshotTicks.size(); ++i) {
        if (run.taken[i] || CurrentTick() <= run.snapshotTicks[i]) continue;
        run.taken[i] = true;
        FrameToRgba(frame);
        EM_ASM({ Module.page.snapshot($0, $1); }, run.snapshotTicks[i], rgba);
      }
      if (run.holdTick >= 0 && CurrentTick() > run.holdTick) Hold(run, frame);
      const double now = emscripten_get_now();
      if (now - run.lastYieldMs > VirtualSliceMs) {
        displayed = frame;
        run.frameNew = true;
        pc::page::SuspendUntil(0);
        run.lastYieldMs = emscripten_get_now();
      }
    };
    run.machine.onStep = [](const char* name) { pc::page::Step(name); };
    const int code = run.machine.Run(&DemoMain);
    pc::page::Stdout(run.machine.Stdout().data(), run.machine.Stdout().size());
    return code;
  }
  if (live == nullptr) live = new pc::WebMachine;
  return live->Run(&DemoMain);
}

// Makes the machine, so that the sound can be opened before the show runs.
EMSCRIPTEN_KEEPALIVE void seedsprout_prepare() {
  if (live == nullptr) live = new pc::WebMachine;
}

// The picture for the canvas: 0 when it did not change since the last
// call, 1 when a new graphics picture is in seedsprout_frame(), 2 when the
// display shows text mode (nothing on the canvas).
EMSCRIPTEN_KEEPALIVE int seedsprout_present() {
  if (virtualRun != nullptr && virtualRun->frameNew) {
    virtualRun->frameNew = false;
    FrameToRgba(displayed);
    return displayed.mode == pc::GraphicsMode ? 1 : 2;
  }
  if (live == nullptr || pc::Machine::Active() != live) return 0;
  if (live->DisplayGeneration() == shownGeneration) return 0;
  shownGeneration = live->DisplayGeneration();
  live->CaptureDisplay(displayed);
  if (displayed.mode != pc::GraphicsMode) return 2;
  FrameToRgba(displayed);
  return 1;
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* seedsprout_frame() { return rgba; }

// A key went down on the page; true when it is a keystroke for the show.
EMSCRIPTEN_KEEPALIVE int seedsprout_key(int usage, int character) {
  if (!pc::web::IsOrdinaryKey(usage)) return 0;
  if (live != nullptr && pc::Machine::Active() == live) live->Key(pc::web::KeystrokeWord(usage, character));
  return 1;
}

EMSCRIPTEN_KEEPALIVE void seedsprout_break() {
  if (live != nullptr && pc::Machine::Active() == live) live->Break();
}

// --- Sound -------------------------------------------------------------------------

EMSCRIPTEN_KEEPALIVE void seedsprout_sound_open(double rate, double cushionMs) {
  // The show starts at machine time 0.
  if (live != nullptr) live->Sound().Open(rate, cushionMs, 0);
}

// Renders the sound up to where every timer interrupt has run and hands
// it to the page's soundBlock.
EMSCRIPTEN_KEEPALIVE void seedsprout_sound_render() {
  if (live == nullptr || pc::Machine::Active() != live) return;
  pc::WebCard& sound = live->Sound();
  const std::size_t frames = sound.Render(live->ServicedUntil());
  if (frames > 0) pc::page::SoundBlock(sound.Block(), frames, sound.BlockStartMs());
}

EMSCRIPTEN_KEEPALIVE void seedsprout_sound_follow(double queueErrorMs) {
  if (live != nullptr) live->Sound().Follow(queueErrorMs);
}

// The machine's figures, as JSON.
EMSCRIPTEN_KEEPALIVE const char* seedsprout_stats() {
  static std::string json;
  json.clear();
  if (live == nullptr) return "{}";
  const pc::WebCardStats s = live->Sound().Stats();
  char buffer[768];
  std::snprintf(buffer, sizeof buffer,
                "{\"outputRate\":%g,\"cushionMs\":%g,\"lookAheadMs\":%g,\"writesQueued\":%llu,"
                "\"writesLate\":%llu,\"framesRendered\":%llu,\"mappingMoves\":%lld,\"longestStretchMs\":%g,"
                "\"periodsDropped\":%llu,\"timerInterruptsRun\":%llu,\"timerInterruptsLost\":%llu,"
                "\"videoWrites\":%llu,\"machineMs\":%.3f,\"wakes\":%llu,\"wakesLate\":%llu,"
                "\"latestWakeMs\":%g,\"retraceWakesLate\":%llu}",
                s.outputRate, s.cushionMs, s.lookAheadMs, static_cast<unsigned long long>(s.writesQueued),
                static_cast<unsigned long long>(s.writesLate), static_cast<unsigned long long>(s.framesRendered),
                static_cast<long long>(s.mappingMoves), live->LongestStretchMs(),
                static_cast<unsigned long long>(live->PeriodsDropped()),
                static_cast<unsigned long long>(live->TimerInterruptsRun()),
                static_cast<unsigned long long>(live->TimerInterruptsLost()),
                static_cast<unsigned long long>(live->VideoWrites()),
                static_cast<double>(live->Now()) * 1000.0 / static_cast<double>(pc::TimeUnitsPerSecond),
                static_cast<unsigned long long>(live->Wakes()), static_cast<unsigned long long>(live->WakesLate()),
                live->LatestWakeMs(), static_cast<unsigned long long>(live->RetraceWakesLate()));
  json = buffer;
  return json.c_str();
}

}  // extern "C"

int main() { return 0; }
