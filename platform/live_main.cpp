// seedsprout: the intro in a window, with sound.
#include "driver/demo.h"
#include "platform/live_machine.h"
#include "tools/common/options.h"

int main(int argc, char** argv) {
  pc::LiveMachine::PrepareProcess();
  options::Parser parser("seedsprout", "",
                         "Shows the intro in a window, with sound. Any ordinary key ends it, as do closing\n"
                         "the window and Ctrl-C; a double click toggles full screen.");
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  pc::LiveMachine machine;
  return machine.Run(&DemoMain);
}
