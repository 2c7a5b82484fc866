// The page's sound card: the OPL2 behind ports 388h/389h, played through
// Web Audio.
//
// Everything runs on the page's one thread. The program's writes are
// queued with their chip sample; the page renders the chip, applies each
// write at its sample, passes the samples through the card's output stage
// (output_stage.h), resamples to the audio context's rate and hands the
// blocks to an AudioWorklet (web/sound_worklet.js), which plays them from a
// queue. The page renders only up to the machine time that every timer
// interrupt has already been run for, so no write can arrive after its
// sample was made.
//
// The latency follows the live sound's rule: the device's buffer (here
// the worklet's cushion, which covers the longest stretch the page spends
// away from rendering), the resampler's look-ahead, and what the output
// adds after the worklet. The worklet's clock and the page's drift apart
// slowly; the mapping from machine time to the rendered sound follows the
// worklet's reports of its queue and moves by whole chip samples, never
// cutting or stretching the sound.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/card_front_end.h"
#include "platform/live_resampler.h"
#include "platform/opl2/ym3812.h"
#include "platform/opl2_port.h"
#include "platform/output_stage.h"
#include "platform/timebase.h"

namespace pc {

struct WebCardStats {
  double outputRate = 0;
  double cushionMs = 0;    // the worklet's queue that the rendering keeps
  double lookAheadMs = 0;  // the resampler's
  std::uint64_t writesQueued = 0;
  std::uint64_t writesLate = 0;  // applied after their sample was made (none expected)
  std::uint64_t framesRendered = 0;
  std::int64_t mappingMoves = 0;  // chip samples the mapping moved to follow the worklet
};

class WebCard final : public Opl2Port {
 public:
  WebCard();

  // Starts the sound for an output of `rate` frames a second whose queue
  // the rendering keeps `cushionMs` long. Until then the card answers the
  // program but makes no sound.
  void Open(double rate, double cushionMs, Time now);
  bool IsOpen() const { return resampler_ != nullptr; }

  // --- The program's side ---------------------------------------------------
  void WriteIndex(Time t, std::uint8_t index) override;
  void WriteData(Time t, std::uint8_t value) override;
  std::uint8_t ReadStatus(Time t) override;

  // --- The page's side --------------------------------------------------------
  // Renders the sound of every chip sample before machine time `until`
  // (whole output frames), into Block().
  std::size_t Render(Time until);
  const float* Block() const { return block_.data(); }
  // Machine time of the first frame of the block Render made last.
  double BlockStartMs() const { return blockStartMs_; }
  // The worklet's queue was this much longer than the cushion (negative:
  // shorter) just before a block arrived: the mapping moves by part of it.
  void Follow(double queueErrorMs);

  WebCardStats Stats() const { return stats_; }

 private:
  void RenderChip(std::int16_t* out, std::size_t count);

  // The program's side.
  CardFrontEnd front_;
  Time lastWrite_ = 0;
  std::vector<CardWrite> queue_;
  std::size_t queueRead_ = 0;

  // The page's side.
  opl2::Ym3812 chip_;
  pc::OutputStage output_{opl2::ExactSampleRate};
  std::unique_ptr<pc::LiveResampler> resampler_;
  double rate_ = 0;
  double chipPerFrame_ = 1;
  std::int64_t rendered_ = 0;     // chip samples made
  std::int64_t base_ = 0;         // machine chip sample = rendered chip sample + base
  std::uint64_t frames_ = 0;      // output frames made
  std::int64_t pendingMove_ = 0;  // asked for by Follow, made by the next Render
  std::vector<std::int16_t> pcm_;
  std::vector<float> block_;
  double blockStartMs_ = 0;
  WebCardStats stats_;
};

}  // namespace pc
