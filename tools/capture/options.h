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

// The picture shown once the show has put `frame` frames on the screen
// (writes to video memory) since step `step` of the scene sequence began
// (steps counted from 0, as the report lists them).
struct FrameSnapshot {
  int step;
  std::int64_t frame;
  std::string path;
};

struct Options {
  std::string video;                          // --video FILE.y4m
  std::vector<Snapshot> snapshots;            // --snapshot TICK=FILE.png
  std::vector<FrameSnapshot> frameSnapshots;  // --frame-snapshot STEP:FRAME=FILE.png
  std::optional<std::int64_t> keyAt;          // --key-at TICK
  std::string report;                         // --report FILE.json
  std::string audio;                          // --audio FILE.wav
  int audioRate = 48000;                      // --audio-rate N
  bool audioRateGiven = false;
  std::string chipAudio;         // --chip-audio FILE.wav
  std::vector<std::string> vgm;  // --vgm FILE.vgm, any number of times
  std::string mp4;               // --mp4 FILE.mp4
  int fps = 70;                  // --fps 70|60
  int sizeIndex = 0;             // --size, an index into VideoSizes
  bool progress = false;         // --progress
  bool help = false;             // --help
  bool version = false;          // --version
  std::string message;           // the text --help or --version prints
};

// Parses argv[1..] by the rules of tools/common/options.h. On a bad
// command line returns false with a one-line explanation in error.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// Whether the command line asks for any output at all.
bool AnyOutput(const Options& options);

// What --help prints.
std::string Usage();

}  // namespace capture
