// The settings of a window program on the wall clock (the live and the
// Windows programs): the window and the sound device, the host's own. The
// program inside never sees them.
#pragma once

#include <ctime>
#include <string>

#include "platform/machine.h"

namespace pc {

struct LiveOptions {
  bool fullscreen = false;
  int scale = 0;            // the window in multiples of 320 x 240; 0: to suit the desktop
  std::string audioDevice;  // empty: the system's default
  int volume = 100;         // percent
  bool mute = false;        // no sound device at all; the show keeps its timing
  // The screenshot key's action, called on the window's thread the moment
  // the key is pressed, with the picture on the screen and the time; it
  // returns at once (the program writes the picture on a thread of its
  // own). None when null.
  void (*screenshot)(const DisplayedFrame& frame, std::time_t when) = nullptr;
};

}  // namespace pc
