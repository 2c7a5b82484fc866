// The capture tool's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capture {

struct Snapshot {
  std::int64_t tick;
  std::string path;
};

struct Options {
  std::string video;                 // --video FILE.y4m
  std::vector<Snapshot> snapshots;   // --snapshot TICK=FILE.png
  std::optional<std::int64_t> keyAt; // --key-at TICK
  std::string report;                // --report FILE.json
  std::string audio;                 // --audio FILE.wav
  int audioRate = 48000;             // --audio-rate N
  bool audioRateGiven = false;
  std::string chipAudio;             // --chip-audio FILE.wav
  std::string vgm;                   // --vgm FILE.vgm
  bool progress = false;             // --progress
  bool help = false;                 // --help
};

// Parses argv[1..]. On a bad command line returns false with a one-line
// explanation in error.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

extern const char* const Usage;

}  // namespace capture
