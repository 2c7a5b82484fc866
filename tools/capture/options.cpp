#include "tools/capture/options.h"

#include "tools/capture/mp4.h"
#include "tools/common/options.h"

namespace capture {

namespace {

constexpr std::int64_t MaxTick = INT64_MAX / 2;

std::vector<std::string> SizeNames() {
  std::vector<std::string> names;
  for (const VideoSize& s : VideoSizes) names.push_back(std::to_string(s.width) + "x" + std::to_string(s.height));
  return names;
}

// The values of the options that take more than a number or a name: each
// says in `error` what it takes when the value is not one.
bool ParseSnapshot(Options& o, const std::string& value, std::string& error) {
  const auto eq = value.find('=');
  std::int64_t tick = 0;
  if (eq == std::string::npos || eq + 1 == value.size() ||
      !options::ParseWholeNumber(value.substr(0, eq), 0, MaxTick, tick)) {
    error = "--snapshot takes TICK=FILE.png, not '" + value + "'";
    return false;
  }
  o.snapshots.push_back(Snapshot{tick, value.substr(eq + 1)});
  return true;
}

bool ParseFrameSnapshot(Options& o, const std::string& value, std::string& error) {
  const auto colon = value.find(':');
  const auto eq = value.find('=');
  std::int64_t step = 0;
  std::int64_t frame = 0;
  if (colon == std::string::npos || eq == std::string::npos || eq < colon || eq + 1 == value.size() ||
      !options::ParseWholeNumber(value.substr(0, colon), 0, 1000, step) ||
      !options::ParseWholeNumber(value.substr(colon + 1, eq - colon - 1), 1, MaxTick, frame)) {
    error = "--frame-snapshot takes STEP:FRAME=FILE.png (FRAME from 1), not '" + value + "'";
    return false;
  }
  o.frameSnapshots.push_back(FrameSnapshot{static_cast<int>(step), frame, value.substr(eq + 1)});
  return true;
}

bool ParseKeyAt(Options& o, const std::string& value, std::string& error) {
  std::int64_t tick = 0;
  if (!options::ParseWholeNumber(value, 0, MaxTick, tick)) {
    error = "--key-at takes a tick count, not '" + value + "'";
    return false;
  }
  o.keyAt = tick;
  return true;
}

bool ParseVgm(Options& o, const std::string& value, std::string& error) {
  if (value.empty()) {
    error = "--vgm takes a file name";
    return false;
  }
  o.vgm.push_back(value);
  return true;
}

options::Parser MakeParser(Options& o) {
  options::Parser p("seedsprout-capture", "",
                    "Runs the intro on a simulated PC and writes what a viewer would have seen and heard.");
  p.Text("--video", "FILE.y4m", &o.video, "every displayed frame, 320x200 at 70 fps ('-': standard output)");
  p.Custom(
      "--snapshot", "TICK=FILE.png",
      [&o](const std::string& value, std::string& error) { return ParseSnapshot(o, value, error); },
      "the picture shown at the first retrace after TickCount passes TICK", true);
  p.Custom(
      "--frame-snapshot", "STEP:FRAME=FILE.png",
      [&o](const std::string& value, std::string& error) { return ParseFrameSnapshot(o, value, error); },
      "the picture shown once FRAME frames have been put on the screen since\n"
      "step STEP of the scene sequence began (STEP from 0, as the report lists them)",
      true);
  p.Custom(
      "--key-at", "TICK", [&o](const std::string& value, std::string& error) { return ParseKeyAt(o, value, error); },
      "a keystroke arrives when TickCount reaches TICK");
  p.Text("--report", "FILE.json", &o.report, "a summary: exit code, output, final tick, frames, scenes");
  p.Text("--audio", "FILE.wav", &o.audio, "the sound, 16-bit PCM mono");
  p.NumberChoice("--audio-rate", "N", {44100, 48000, 49716}, &o.audioRate,
                 "its sample rate: 48000 (the default), 44100, or 49716 for the\n"
                 "chip's own samples, unresampled");
  p.Text("--chip-audio", "FILE.wav", &o.chipAudio,
         "the chip's own samples at 49716 Hz, before the card's output\n"
         "stage (no coupling high-pass, no gain), for measuring the synthesiser");
  p.Custom(
      "--vgm", "FILE.vgm", [&o](const std::string& value, std::string& error) { return ParseVgm(o, value, error); },
      "the OPL2 register stream as a VGM file (YM3812, version 1.51,\n"
      "with a GD3 tag), gzip-compressed if the name ends in .vgz",
      true);
  p.Text("--mp4", "FILE.mp4", &o.mp4,
         "the show to watch and share: H.264 (4:2:0, BT.601) with AAC sound,\n"
         "the index at the front; made by the ffmpeg program. A name ending\n"
         "in .mov gives a QuickTime file, in .mkv a Matroska one");
  p.Choice("--size", "WxH", SizeNames(), &o.sizeIndex,
           "the MP4's picture: 1600x1200 (the default, each pixel a 5x6\n"
           "block), 2880x2160 or 3200x2400, all 4:3 with square pixels");
  p.NumberChoice("--fps", "N", {70, 60}, &o.fps,
                 "the MP4's frame rate: 70, every frame the display shows (the\n"
                 "default), or 60, each frame the picture on screen at its instant");
  p.Flag("--progress", &o.progress, "a progress bar on standard error");
  p.Epilogue("A file is only written under its name once it is complete.");
  return p;
}

}  // namespace

bool AnyOutput(const Options& o) {
  return !o.video.empty() || !o.snapshots.empty() || !o.report.empty() || !o.audio.empty() || !o.chipAudio.empty() ||
         !o.vgm.empty() || !o.mp4.empty();
}

std::string Usage() {
  Options o;
  return MakeParser(o).Usage();
}

bool ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  options::Parser parser = MakeParser(o);
  const options::Parser::Outcome outcome = parser.Parse(argc, argv);
  switch (outcome.kind) {
    case options::Parser::Outcome::Error: error = outcome.text; return false;
    case options::Parser::Outcome::Help:
      o.help = true;
      o.message = outcome.text;
      return true;
    case options::Parser::Outcome::Version:
      o.version = true;
      o.message = outcome.text;
      return true;
    case options::Parser::Outcome::Go: break;
  }
  o.audioRateGiven = parser.Given("--audio-rate");
  if (o.audioRateGiven && o.audio.empty()) {
    error = "--audio-rate needs --audio";
    return false;
  }
  for (const char* mp4Only : {"--size", "--fps"}) {
    if (parser.Given(mp4Only) && o.mp4.empty()) {
      error = std::string(mp4Only) + " needs --mp4";
      return false;
    }
  }
  if (!o.mp4.empty() && !ContainerFor(o.mp4)) {
    error = "--mp4 writes a file ending in .mp4, .mov or .mkv (or '-'), not '" + o.mp4 + "'";
    return false;
  }
  return true;
}

}  // namespace capture
