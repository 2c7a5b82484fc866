// The show as an MP4 file anyone can play: H.264 4:2:0 at 1600 x 1200 (each
// source pixel an even block of 5 x 6, which shows the 320 x 200 picture at
// 4:3 with square pixels), 70 frames a second, BT.601 colour tags, and AAC
// sound at 48,000 Hz.
//
// The encoding is done by the ffmpeg program, fed while the capture runs:
// the frames (as 4:4:4 Y4M, converted here exactly as for --video) through
// one pipe, the sound (16-bit little-endian mono) through another, and the
// MP4 written in the same pass to the file descriptor given. Nothing large
// is kept in memory: the capture waits when ffmpeg has a few dozen frames
// to catch up on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual/virtual_card.h"
#include "tools/audio/resampler.h"

namespace capture {

class PipeFeeder;

class Mp4Encoder final : public pc::SampleSink {
 public:
  static constexpr int Width = 1600, Height = 1200, AudioRate = 48000;

  Mp4Encoder();
  ~Mp4Encoder() override;
  Mp4Encoder(const Mp4Encoder&) = delete;
  Mp4Encoder& operator=(const Mp4Encoder&) = delete;

  // Starts ffmpeg writing the MP4 to outputFd (kept open by the caller).
  // A regular file gets an ordinary MP4; anything that cannot seek (a pipe,
  // standard output) gets a fragmented one, which needs no going back.
  // `ffmpeg` is the program to run, looked up in PATH.
  bool Start(int outputFd, std::string& error, const std::string& ffmpeg = "ffmpeg");

  // False once ffmpeg has stopped taking input.
  bool WriteFrame(const pc::DisplayedFrame& frame);
  void ChipSamples(const std::int16_t* samples, std::size_t count) override;

  // After the last frame and sample: ends both streams and waits for
  // ffmpeg. False, with ffmpeg's own last message, when it failed.
  bool Finish(std::string& error);

  // The arguments ffmpeg is run with (without the program name).
  static std::vector<std::string> FfmpegArguments(bool seekableOutput);

 private:
  void SendAudio();
  void Stop();

  audio::Resampler resampler_;
  std::vector<std::int16_t> pending_;
  std::vector<std::uint8_t> planes_;
  std::unique_ptr<PipeFeeder> video_, audio_;
  std::thread messageReader_;
  std::string messages_;  // ffmpeg's standard error
  pid_t child_ = -1;
};

}  // namespace capture
