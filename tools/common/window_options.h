// The options of the window programs (build/seedsprout and seedsprout.exe),
// declared once so that both take the same command line.
#pragma once

#include "platform/live_options.h"
#include "tools/common/options.h"

namespace options {

inline void AddWindowOptions(Parser& parser, pc::LiveOptions& o) {
  parser.Flag("--fullscreen", &o.fullscreen, "starts in full screen");
  parser.Number("--scale", "N", 1, 10, &o.scale, "opens the window at N times 320 x 240");
  parser.Text("--audio-device", "NAME", &o.audioDevice, "plays on the named sound device");
  parser.Number("--volume", "PERCENT", 0, 100, &o.volume, "the sound's level (100: full)");
  parser.Flag("--mute", &o.mute, "opens no sound device; the show keeps its timing");
}

}  // namespace options
