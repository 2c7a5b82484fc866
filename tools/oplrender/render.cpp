#include "tools/oplrender/render.h"

#include <cmath>

namespace oplrender {

namespace {

constexpr std::size_t BlockSize = 4096;

bool OwnRate(std::uint32_t clock, int rate) { return clock == opl2::MasterClock && rate == opl2::SampleRate; }

double ChipRate(std::uint32_t clock) { return clock / 72.0; }

}  // namespace

Renderer::Renderer(std::uint32_t clock, int rate, SampleConsumer out, double gainDb, bool chipOnly)
    : clock_(clock),
      resampler_(OwnRate(clock, rate) ? rate : ChipRate(clock), rate),
      output_(ChipRate(clock), pc::OutputGainDb + gainDb),
      chipOnly_(chipOnly),
      out_(std::move(out)),
      block_(BlockSize) {}

std::uint64_t Renderer::ChipSampleAt(std::uint64_t vgmSample) const {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(vgmSample) * clock_ /
                                    (72ull * formats::VgmSampleRate));
}

void Renderer::Hand() {
  if (ready_.empty()) return;
  samplesOut_ += ready_.size();
  out_(ready_.data(), ready_.size());
  ready_.clear();
}

void Renderer::RenderTo(std::uint64_t target) {
  while (at_ < target) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(target - at_, block_.size()));
    chip_.Generate(block_.data(), n);
    // The chip's samples as the card puts them out go to the resampler.
    if (!chipOnly_) output_.Process(block_.data(), n);
    resampler_.Process(block_.data(), n, ready_);
    at_ += n;
    Hand();
  }
}

void Renderer::Write(std::uint64_t vgmSample, std::uint8_t reg, std::uint8_t value) {
  RenderTo(ChipSampleAt(vgmSample));
  chip_.Write(reg, value);
}

void Renderer::Finish(std::uint64_t streamSamples) {
  RenderTo(ChipSampleAt(streamSamples));
  resampler_.Flush(ready_);
  Hand();
}

std::uint64_t RenderedSamples(std::uint32_t clock, std::uint64_t streamSamples, int rate) {
  const auto chipSamples = static_cast<std::uint64_t>(static_cast<unsigned __int128>(streamSamples) * clock /
                                                      (72ull * formats::VgmSampleRate));
  if (OwnRate(clock, rate)) return chipSamples;
  // As the resampler counts its output.
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(chipSamples) * rate / ChipRate(clock)));
}

std::vector<std::int16_t> Render(const formats::VgmStream& stream, int rate, double gainDb, std::uint64_t* clipped,
                                 bool chipOnly) {
  std::vector<std::int16_t> out;
  Renderer renderer(
      stream.clock, rate,
      [&out](std::int16_t* samples, std::size_t count) { out.insert(out.end(), samples, samples + count); }, gainDb,
      chipOnly);
  for (const formats::VgmWrite& w : stream.writes) renderer.Write(w.sample, w.reg, w.value);
  renderer.Finish(stream.streamSamples);
  if (clipped) *clipped = renderer.Clipped();
  return out;
}

}  // namespace oplrender
