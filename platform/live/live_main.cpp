// seedsprout: the intro in a window, with sound.
#include "driver/demo.h"
#include "platform/live/live_machine.h"

int main() {
  pc::LiveMachine machine;
  return machine.Run(&DemoMain);
}
