#include "tools/capture/options.h"

#include <charconv>
#include <string>

namespace capture {

const char* const Usage =
    "usage: seedsprout-capture [options]\n"
    "Runs the intro on a simulated PC and writes what a viewer would have seen.\n"
    "  --video FILE.y4m         every displayed frame, 320x200 at 70 fps\n"
    "  --snapshot TICK=FILE.png the picture shown at the first retrace after TickCount passes TICK\n"
    "                           (repeatable)\n"
    "  --key-at TICK            a keystroke arrives when TickCount reaches TICK\n"
    "  --report FILE.json       a summary: exit code, output, final tick, frames, scenes\n"
    "  --audio FILE.wav         the sound, 16-bit PCM mono\n"
    "  --audio-rate N           its sample rate: 48000 (the default), 44100, or 49716 for the\n"
    "                           chip's own samples, unresampled\n"
    "  --vgm FILE.vgm           the OPL2 register stream as a VGM file (YM3812, version 1.51,\n"
    "                           with a GD3 tag), gzip-compressed if the name ends in .vgz\n"
    "  --progress               a progress bar on standard error\n"
    "  --help                   this text\n";

namespace {

bool ParseTick(const std::string& text, std::int64_t& tick) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, tick);
  return ec == std::errc{} && ptr == end && tick >= 0;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };

    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--progress") {
      options.progress = true;
    } else if (arg == "--video" || arg == "--report" || arg == "--audio" || arg == "--vgm") {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = arg + " needs a file name";
        return false;
      }
      (arg == "--video" ? options.video : arg == "--report" ? options.report : arg == "--audio" ? options.audio : options.vgm) =
          value;
    } else if (arg == "--audio-rate") {
      if (!takeValue()) return false;
      if (value != "44100" && value != "48000" && value != "49716") {
        error = "--audio-rate takes 44100, 48000 or 49716, not '" + value + "'";
        return false;
      }
      options.audioRate = std::stoi(value);
      options.audioRateGiven = true;
    } else if (arg == "--key-at") {
      if (!takeValue()) return false;
      std::int64_t tick;
      if (!ParseTick(value, tick)) {
        error = "--key-at takes a tick count, not '" + value + "'";
        return false;
      }
      options.keyAt = tick;
    } else if (arg == "--snapshot") {
      if (!takeValue()) return false;
      const auto eq = value.find('=');
      std::int64_t tick;
      if (eq == std::string::npos || !ParseTick(value.substr(0, eq), tick) || eq + 1 == value.size()) {
        error = "--snapshot takes TICK=FILE.png, not '" + value + "'";
        return false;
      }
      options.snapshots.push_back(Snapshot{tick, value.substr(eq + 1)});
    } else {
      error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
      return false;
    }
  }
  if (options.audioRateGiven && options.audio.empty()) {
    error = "--audio-rate needs --audio";
    return false;
  }
  return true;
}

}  // namespace capture
