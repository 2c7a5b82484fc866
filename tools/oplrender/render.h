// A VGM stream through the synthesiser.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "formats/vgm.h"
#include "platform/opl2/ym3812.h"
#include "platform/output_stage.h"
#include "tools/audio/resampler.h"

namespace oplrender {

// Where rendered samples go, a block at a time.
using SampleConsumer = std::function<void(std::int16_t* samples, std::size_t count)>;

// The stream's sound at `rate` samples a second, as it goes: the chip runs
// at the file's YM3812 clock / 72, every write at the chip sample of its
// VGM sample; through the card's output stage, at the card's gain moved by
// `gainDb` (below 0 for streams louder than the show); then resampled (not
// at all when the rate is the chip's own) and handed to the consumer in
// blocks of a few thousand samples, so that memory stays the same
// whatever the length. With `chipOnly` the output stage is left out: the
// chip's own samples, with their constant offsets and at its own level, for
// measuring the synthesiser against other renderings of the chip.
class Renderer {
 public:
  Renderer(std::uint32_t clock, int rate, SampleConsumer out, double gainDb = 0, bool chipOnly = false);
  // The sound up to the write's sample, then the write.
  void Write(std::uint64_t vgmSample, std::uint8_t reg, std::uint8_t value);
  // The sound up to the end of the stream, and the resampler's tail.
  void Finish(std::uint64_t streamSamples);
  std::uint64_t SamplesOut() const { return samplesOut_; }
  // Samples the output stage clipped so far.
  std::uint64_t Clipped() const { return output_.Clipped(); }

 private:
  std::uint64_t ChipSampleAt(std::uint64_t vgmSample) const;
  void RenderTo(std::uint64_t chipSample);
  void Hand();

  std::uint32_t clock_;
  audio::Resampler resampler_;
  opl2::Ym3812 chip_;
  pc::OutputStage output_;
  bool chipOnly_;
  SampleConsumer out_;
  std::vector<std::int16_t> block_, ready_;
  std::uint64_t at_ = 0, samplesOut_ = 0;
};

// How many samples a stream of streamSamples VGM samples renders to.
std::uint64_t RenderedSamples(std::uint32_t clock, std::uint64_t streamSamples, int rate);

// The whole sound of a parsed stream at once (for short streams and
// tests); `clipped`, when given, receives the number of samples the output
// stage clipped; `chipOnly` as for the Renderer.
std::vector<std::int16_t> Render(const formats::VgmStream& stream, int rate, double gainDb = 0,
                                 std::uint64_t* clipped = nullptr, bool chipOnly = false);

}  // namespace oplrender
