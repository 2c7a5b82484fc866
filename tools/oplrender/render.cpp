#include "tools/oplrender/render.h"

#include "platform/opl2/output_stage.h"
#include "platform/opl2/resampler.h"
#include "platform/opl2/ym3812.h"

namespace oplrender {

std::vector<std::int16_t> Render(const opl2::VgmStream& stream, int rate, double gainDb, std::uint64_t* clipped) {
  const double chipRate = stream.clock / 72.0;
  const bool ownRate = stream.clock == opl2::MasterClock && rate == opl2::SampleRate;
  opl2::Resampler resampler(ownRate ? rate : chipRate, rate);
  opl2::Ym3812 chip;
  opl2::OutputStage output(chipRate, opl2::OutputGainDb + gainDb);
  const auto chipSampleAt = [&](std::uint64_t vgmSample) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(vgmSample) * stream.clock / (72ull * opl2::VgmSampleRate));
  };

  std::vector<std::int16_t> out, block(4096);
  std::uint64_t at = 0;
  const auto renderTo = [&](std::uint64_t target) {
    while (at < target) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(target - at, block.size()));
      chip.Generate(block.data(), n);
      output.Process(block.data(), n);
      resampler.Process(block.data(), n, out);
      at += n;
    }
  };
  for (const opl2::VgmWrite& w : stream.writes) {
    renderTo(chipSampleAt(w.sample));
    chip.Write(w.reg, w.value);
  }
  renderTo(chipSampleAt(stream.streamSamples));
  resampler.Flush(out);
  if (clipped) *clipped = output.Clipped();
  return out;
}

}  // namespace oplrender
