// seedsprout: the intro in a window, with sound.
//
// The options are the host's: the window and the sound device. The
// program inside reads no command line.
#include "driver/demo.h"
#include "platform/live/live_machine.h"
#include "programs/live/screenshot.h"
#include "tools/common/options.h"
#include "tools/common/window_options.h"

int main(int argc, char** argv) {
  pc::LiveMachine::PrepareProcess();
  options::Parser parser("seedsprout", "",
                         "Shows the intro in a window, with sound. Any ordinary key ends it, as do closing\n"
                         "the window and Ctrl-C.");
  pc::LiveOptions live;
  live.screenshot = &pc::SaveScreenshotInPictures;
  options::AddWindowOptions(parser, live);
  parser.Epilogue(
      "Keys of the window (the show never sees them):\n"
      "  Alt+Enter, F11    toggle full screen (as does a double click)\n"
      "  F12               saves a screenshot (PNG at 4:3) in the pictures folder\n"
      "                    (XDG_PICTURES_DIR) or else the current one");
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  pc::LiveMachine machine(live);
  return machine.Run(&DemoMain);
}
