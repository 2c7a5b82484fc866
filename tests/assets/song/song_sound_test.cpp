// The embedded song as it sounds: played by the music unit on the virtual
// machine's sound card (the synthesiser and the card's output stage), the
// samples measured against the tick clock the show runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/timing.h"
#include "music/engine.h"
#include "music/music.h"
#include "platform/virtual/virtual_card.h"
#include "platform/virtual/virtual_machine.h"

namespace {

struct Samples final : pc::SampleSink {
  std::vector<std::int16_t> all;
  void ChipSamples(const std::int16_t* s, std::size_t n) override { all.insert(all.end(), s, s + n); }
};

struct Level {
  double rmsDb, peakDb;
};

Level Measure(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  int peak = 0;
  for (std::size_t i = from; i < to; ++i) {
    sum += static_cast<double>(s[i]) * s[i];
    peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  }
  const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)));
  auto db = [](double v) { return v > 0 ? 20 * std::log10(v / 32768.0) : -200.0; };
  return {db(rms), db(peak)};
}

// The show ends at tick 7601, in the final wait after the credits, while
// order position 19 plays. The song's coda lands there and fades: from
// tick 7590 on the sound is near silence, so the end of the show is the
// end of the music and not a cut. The last bar of the credits, just
// before, still sounds at a full level, so a silent card cannot pass.
TEST(EmbeddedSongSound, TheCodaHasFadedToNearSilenceBeforeTheShowEnds) {
  pc::VirtualMachine vm;
  pc::VirtualCard chip;
  Samples samples;
  chip.SetSink(&samples);
  vm.SetOpl2(&chip);
  pc::Machine::Activate(&vm);
  ChipPresent = 0;
  RhythmShadow = 0;
  TickCount.store(0);

  StartMusic();
  // The sample the card has reached when the tick count first reaches t.
  auto sampleAtTick = [&](std::int32_t t) {
    while (CurrentTick() < t) vm.Step();
    chip.RenderUntil(vm.Now());
    return samples.all.size();
  };
  const std::size_t creditsBarFrom = sampleAtTick(7072);  // order 18, rows 16..31
  const std::size_t creditsBarTo = sampleAtTick(7168);
  const std::size_t fadedFrom = sampleAtTick(7590);
  const std::size_t end = sampleAtTick(7601);
  StopMusic();
  pc::Machine::Activate(nullptr);

  const Level credits = Measure(samples.all, creditsBarFrom, creditsBarTo);
  EXPECT_GT(credits.rmsDb, -30.0);
  const Level faded = Measure(samples.all, fadedFrom, end);
  EXPECT_LT(faded.peakDb, -45.0) << "RMS " << faded.rmsDb << " dBFS";
  EXPECT_LT(faded.rmsDb, -50.0);
}

}  // namespace
