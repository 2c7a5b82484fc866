// The show as a video file anyone can play: H.264 4:2:0 (BT.601 limited
// range, with its colour tags) at one of the sizes below, at the display's
// own 70 frames a second or at 60, with AAC sound at 48,000 Hz, in an MP4
// (or, by the file's name, a QuickTime or Matroska) file whose index comes
// first, so that a player can start before the file is all loaded.
//
// The encoding is done by the ffmpeg program, fed while the capture runs:
// the frames, already at the video's size in 4:2:0 (see yuv420.h), as raw
// video through one pipe, the sound (16-bit little-endian mono) through
// another, and the file written to the file descriptor given. ffmpeg only
// encodes: no scaling or format conversion of its own runs. Nothing large
// is kept in memory: the capture waits when ffmpeg has a few frames to
// catch up on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual/virtual_card.h"
#include "tools/audio/resampler.h"
#include "tools/capture/yuv420.h"

namespace capture {

class PipeFeeder;

enum class Container { Mp4, QuickTime, Matroska };

// The container a file's name asks for: ".mp4", ".mov" or ".mkv" (in any
// case), and MP4 for standard output ("-"); nothing for any other name.
std::optional<Container> ContainerFor(const std::string& path);

// The sizes offered: the 320 x 200 picture at 4:3 with square pixels,
// each source pixel 5 x 6, 9 x 10.8 (rows of 10 and 11 alternating as
// the pixel centres fall) and 10 x 12 output pixels.
inline constexpr VideoSize VideoSizes[] = {{1600, 1200}, {2880, 2160}, {3200, 2400}};

struct VideoSettings {
  VideoSize size;
  int fps = 70;  // 70 (every displayed frame) or 60
  Container container = Container::Mp4;
  // Tags in the file; empty ones are left out.
  std::string title, artist, year;
  // A piece of a longer video, to be joined with JoinSegments: pictures
  // only, in an MP4 written as it comes, by one encoder thread (the pieces
  // are encoded side by side); its first frame is the show's displayed
  // frame `firstFrame`.
  bool segment = false;
  std::uint64_t firstFrame = 0;
};

// Whether the ffmpeg program can be run (looked up in PATH), so that a
// missing one is said before the show rather than after it. False with
// the message that says what to install.
bool FfmpegFound(std::string& error, const std::string& ffmpeg = "ffmpeg");
// Whether there are descriptors enough for Mp4Encoder::Start, for the
// same reason; false with the message Start would give.
bool DescriptorsForFfmpeg(std::string& error);

// Joins the pieces (in order) and the sound (16-bit little-endian mono at
// Mp4Encoder::AudioRate, a file) into the video `settings` describe,
// written to outputFd (a regular file): the pictures as they are, without
// encoding them again. False with ffmpeg's own last message.
bool JoinSegments(const std::vector<std::string>& segments, const std::string& sound, const VideoSettings& settings,
                  int outputFd, std::string& error, const std::string& ffmpeg = "ffmpeg");

// Samples as ffmpeg's s16le sound takes them: 16-bit little-endian.
std::vector<std::uint8_t> SampleBytes(const std::vector<std::int16_t>& samples);

class Mp4Encoder final : public pc::SampleSink {
 public:
  static constexpr int AudioRate = 48000;

  explicit Mp4Encoder(VideoSettings settings = {});
  ~Mp4Encoder() override;
  Mp4Encoder(const Mp4Encoder&) = delete;
  Mp4Encoder& operator=(const Mp4Encoder&) = delete;

  // Starts ffmpeg writing the file to outputFd (kept open by the caller).
  // A regular file gets its index at the front; anything that cannot seek
  // (a pipe, standard output) gets a fragmented file (MP4, QuickTime) or
  // a streamed one (Matroska), which needs no going back. `ffmpeg` is the
  // program to run, looked up in PATH.
  bool Start(int outputFd, std::string& error, const std::string& ffmpeg = "ffmpeg");

  // Each displayed frame, one per retrace of the 70 Hz display. At 60 fps
  // output frame k is the picture on screen at its instant, k / 60 s after
  // the first: displayed frame k * 70 / 60, rounded down. False once ffmpeg
  // has stopped taking input.
  bool WriteFrame(const pc::DisplayedFrame& frame);
  void ChipSamples(const std::int16_t* samples, std::size_t count) override;

  // After the last frame and sample: ends both streams and waits for
  // ffmpeg. False, with ffmpeg's own last message, when it failed.
  bool Finish(std::string& error);

  // The arguments ffmpeg is run with (without the program name).
  std::vector<std::string> FfmpegArguments(bool seekableOutput) const;

  // How many output frames show displayed frame `index` at `fps`.
  static int Repeats(std::uint64_t index, int fps);

 private:
  void SendAudio();
  void Stop();

  VideoSettings settings_;
  Yuv420Scaler scaler_;
  audio::Resampler resampler_;
  std::vector<std::int16_t> pending_;
  std::uint64_t framesIn_ = 0;
  std::unique_ptr<PipeFeeder> video_, audio_;
  std::thread messageReader_;
  std::string messages_;  // ffmpeg's standard error
  pid_t child_ = -1;
};

}  // namespace capture
