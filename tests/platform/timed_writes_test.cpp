// Writes applied at their sample: rendering a run of samples in one call
// with a list of stamped writes gives the same sound as the capture's card,
// whose chip is run up to each write's sample when the write is made.
#include "platform/timed_writes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/opl2/ym3812.h"
#include "platform/output_stage.h"
#include "platform/timebase.h"
#include "platform/virtual/virtual_card.h"

namespace {

struct Write {
  std::int64_t sample;
  std::uint8_t reg, value;
};

// A note on channel 0 with a quick attack, its pitch changed twice and its
// key let go, all at odd samples; and two writes at the same sample.
const std::vector<Write> Song = {
    {0, 0x20, 0x01},   {0, 0x23, 0x01},   {0, 0x40, 0x10},    {0, 0x43, 0x00},    {3, 0x60, 0xF4},
    {3, 0x63, 0xF4},   {7, 0x80, 0x44},   {7, 0x83, 0x44},    {7, 0xA0, 0x98},    {50, 0xB0, 0x31},
    {813, 0xA0, 0x20}, {813, 0xB0, 0x32}, {1500, 0xA0, 0x50}, {2222, 0xB0, 0x12}, {2223, 0x43, 0x3F},
};

class Sink final : public pc::SampleSink {
 public:
  void ChipSamples(const std::int16_t* samples, std::size_t count) override {
    all.insert(all.end(), samples, samples + count);
  }
  std::vector<std::int16_t> all;
};

// The first machine time in chip sample `sample`.
pc::Time TimeOfSample(std::int64_t sample) {
  const std::int64_t perSecond = pc::OplMasterClockHz;
  return (sample * pc::OplClocksPerSample * pc::TimeUnitsPerSecond + perSecond - 1) / perSecond;
}

// The capture's chip, written through its ports at each write's time.
std::vector<std::int16_t> AsTheCaptureDoes(std::int64_t length) {
  pc::VirtualCard chip;
  Sink sink;
  chip.SetSink(&sink);
  for (const Write& w : Song) {
    const pc::Time t = TimeOfSample(w.sample);
    EXPECT_EQ(pc::OplSampleAt(t), w.sample);
    chip.WriteIndex(t, w.reg);
    chip.WriteData(t, w.value);
  }
  chip.RenderTo(length);
  return sink.all;
}

TEST(TimedWrites, ApplyEachWriteJustBeforeItsSample) {
  constexpr std::int64_t Length = 3000;
  const std::vector<std::int16_t> expected = AsTheCaptureDoes(Length);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(Length));
  // The same sound whatever the size of the requests it is rendered in.
  for (std::size_t request : {1u, 7u, 64u, 512u, 3000u}) {
    SCOPED_TRACE(request);
    opl2::Ym3812 chip;
    pc::OutputStage output{opl2::ExactSampleRate};  // the card's, as the live sound has it
    std::vector<std::int16_t> got(Length);
    std::size_t next = 0;
    std::vector<std::size_t> appliedAt;
    for (std::int64_t position = 0; position < Length; position += static_cast<std::int64_t>(request)) {
      const std::size_t n = std::min<std::size_t>(request, static_cast<std::size_t>(Length - position));
      pc::RenderWithTimedWrites(
          got.data() + position, n, position, Song, next,
          [&](const Write& w, std::size_t done) {
            appliedAt.push_back(static_cast<std::size_t>(position) + done);
            chip.Write(w.reg, w.value);
          },
          [&](std::int16_t* out, std::size_t count) {
            chip.Generate(out, count);
            output.Process(out, count);
          });
    }
    EXPECT_EQ(next, Song.size());
    ASSERT_EQ(appliedAt.size(), Song.size());
    for (std::size_t i = 0; i < Song.size(); ++i)
      EXPECT_EQ(appliedAt[i], static_cast<std::size_t>(Song[i].sample)) << i;
    EXPECT_TRUE(got == expected);
  }
}

// A write whose sample has passed is applied before the first sample of
// the call, and counted as taken.
TEST(TimedWrites, AWriteAlreadyLateIsAppliedAtOnce) {
  const std::vector<Write> late = {{10, 0xA0, 0x11}, {20, 0xA0, 0x22}, {230, 0xA0, 0x33}};
  std::vector<std::int16_t> out(100);
  std::size_t next = 0;
  std::vector<std::size_t> at;
  pc::RenderWithTimedWrites(
      out.data(), out.size(), 100, late, next, [&](const Write&, std::size_t done) { at.push_back(done); },
      [](std::int16_t*, std::size_t) {});
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(at, (std::vector<std::size_t>{0, 0}));
}

}  // namespace
