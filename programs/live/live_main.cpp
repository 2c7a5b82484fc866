// seedsprout: the intro in a window, with sound.
//
// The options are the host's: the window and the sound device. The
// program inside reads no command line.
#include <cstdio>
#include <memory>

#include "driver/demo.h"
#include "platform/live/live_machine.h"
#include "platform/printable.h"
#include "programs/live/screenshot.h"
#include "tools/common/options.h"
#include "tools/common/window_options.h"

namespace {

// The screenshots' writer: one thread, which finds the pictures folder as
// the program starts and writes the pictures the key hands over, one
// after another.
pc::ScreenshotWriter* screenshots = nullptr;

void TakeScreenshot(const pc::DisplayedFrame& frame, std::time_t when) {
  screenshots->Submit(std::make_unique<pc::DisplayedFrame>(frame), when);
}

}  // namespace

int main(int argc, char** argv) {
  pc::LiveMachine::PrepareProcess();
  options::Parser parser("seedsprout", "",
                         "Shows the intro in a window, with sound. Any ordinary key ends it, as do closing\n"
                         "the window and Ctrl-C.");
  pc::LiveOptions live;
  options::AddWindowOptions(parser, live);
  parser.Epilogue(
      "Keys of the window (the show never sees them):\n"
      "  Alt+Enter, F11    toggle full screen (as does a double click)\n"
      "  F12               saves a screenshot (PNG at 4:3) in the pictures folder\n"
      "                    (XDG_PICTURES_DIR) or else the current one");
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  // Ends after the machine: what is still queued is written then.
  pc::ScreenshotWriter writer(
      [](const std::string& line) { std::fprintf(stderr, "seedsprout: %s\n", pc::Printable(line).c_str()); },
      pc::ScreenshotFolder, pc::SaveScreenshot);
  screenshots = &writer;
  live.screenshot = &TakeScreenshot;
  pc::LiveMachine machine(live);
  return machine.Run(&DemoMain);
}
