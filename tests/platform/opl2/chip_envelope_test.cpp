// The envelope generator against the data sheet's rate table, the two
// envelope types, key-on behaviour; the timers and the status register;
// the engine's presence test and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/platform/opl2/chip_helpers.h"

namespace {

using namespace opl2test;
using opl2::EnvelopeStage;

// The data sheet's table gives times at a 3.6 MHz master clock; ours is
// 3.579545 MHz, so every time is longer by 3.6 / 3.579545.
constexpr double ClockScale = 3.6 / 3.579545;

// Its first row (rate 4, i.e. a rate register of 1 with no key scaling):
// attack 0-100% and 10-90%, decay 0-100% and 10-90%, in ms. Each further
// rate register value halves the times; the four rates of a register value
// (its key-scale offsets 0..3) take 4/4, 4/5, 4/6 and 4/7 of them.
constexpr double Attack0To100 = 2826.24, Attack10To90 = 1482.75;
constexpr double Decay0To100 = 39280.64, Decay10To90 = 8212.48;

double TableTime(double row4, int rate) {
  // Rates 60..63 are all the fastest.
  const int group = rate / 4, offset = group == 15 ? 0 : rate % 4;
  return row4 * ClockScale * std::ldexp(1.0, -(group - 1)) * 4.0 / (4 + offset);
}

// A carrier on channel 0 with key-scale rate on, so that block and F-number
// bit 9 select the rate's low two bits: rate = 4 x register + offset.
struct EnvelopeRig {
  Ym3812 chip;
  int fnum, block;
  EnvelopeRig(int offset, std::uint8_t r60, std::uint8_t r80, bool sustained = true) {
    block = offset / 2;
    fnum = offset % 2 ? 600 : 300;
    CarrierOnly(chip, 0, static_cast<std::uint8_t>(0x11 | (sustained ? 0x20 : 0)), 0x00, r60, r80);
  }
  int Attenuation() const { return chip.Operator(3).attenuation; }
  EnvelopeStage Stage() const { return chip.Operator(3).stage; }
  void Step() {
    std::int16_t s;
    chip.Generate(&s, 1);
  }
  // Samples until the attenuation satisfies `done`.
  template <typename F>
  std::int64_t Until(F done, std::int64_t limit = 6'000'000) {
    std::int64_t n = 0;
    while (!done(Attenuation()) && n < limit) Step(), ++n;
    return n;
  }
};

double Ms(std::int64_t samples) { return samples * 1000.0 / Fs; }

// Amplitude thresholds of the 10-90% times, as attenuation steps.
constexpr double Step10 = 20.0 / 0.1875;                        // -20 dB
constexpr double Step90 = -20.0 * -0.045757490560675 / 0.1875;  // 20 log10(0.9) = -0.915 dB

TEST(ChipEnvelope, AttackTimesFollowTheRateTable) {
  double worstFull = 0, worst1090 = 0;
  for (int rate = 4; rate < 60; ++rate) {
    EnvelopeRig rig(rate % 4, static_cast<std::uint8_t>((rate / 4) << 4), 0x00);
    KeyOn(rig.chip, 0, rig.fnum, rig.block);
    const std::int64_t t10 = rig.Until([](int a) { return a <= Step10; });
    const std::int64_t t90 = t10 + rig.Until([](int a) { return a <= Step90; });
    const std::int64_t full = t90 + rig.Until([](int a) { return a == 0; });
    // The attack's first move is heard two samples after the key-on (a
    // sample for the envelope generator to see the key, one for its move
    // to reach the output); the table's times run from that move.
    const double eFull = Ms(full - 2) / TableTime(Attack0To100, rate) - 1;
    const double e1090 = Ms(t90 - t10) / TableTime(Attack10To90, rate) - 1;
    worstFull = std::max(worstFull, std::abs(eFull));
    worst1090 = std::max(worst1090, std::abs(e1090));
    // The 9-bit envelope reaches 0 dB in 35 steps where the table counts
    // 34.5, and the first step waits for the global clock: a few percent,
    // more at the fast rates where a step is a sample (and at the fastest,
    // where the whole attack is 17 samples or fewer, two samples either way).
    const double allowed = std::max(rate < 48 ? 0.04 : 0.1, Ms(2) / TableTime(Attack0To100, rate));
    EXPECT_LT(std::abs(eFull), allowed) << "rate " << rate;
    EXPECT_LT(std::abs(e1090), rate < 48 ? 0.08 : 0.2) << "rate " << rate;
  }
  std::printf("attack 0-100%%: worst %.1f%%, 10-90%%: worst %.1f%% (rates 4..59)\n", worstFull * 100, worst1090 * 100);
}

TEST(ChipEnvelope, FastestAttackIsImmediate) {
  EnvelopeRig rig(0, 0xF0, 0x00);
  KeyOn(rig.chip, 0, rig.fnum, rig.block);
  rig.Step();  // the sample at which the envelope generator sees the key
  EXPECT_EQ(rig.Attenuation(), 0);
  // The decay that follows (the fastest, 4 steps a sample) starts two
  // samples later: a sample to end the attack, one for the first move.
  EnvelopeRig decaying(0, 0xFF, 0xF0);
  KeyOn(decaying.chip, 0, decaying.fnum, decaying.block);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    decaying.Step();
    seen.push_back(decaying.Attenuation());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 4, 8}));
  EnvelopeRig none(0, 0x00, 0x00);  // attack rate 0: never starts
  KeyOn(none.chip, 0, none.fnum, none.block);
  EXPECT_EQ(none.Until([](int a) { return a < opl2::MaxAttenuation; }, 200000), 200000);
}

// Decay and release share the table. The data sheet's 0-100% decay ends
// where its envelope has fallen 90 dB (480 steps).
void CheckFallTimes(bool release) {
  double worstFull = 0, worst1090 = 0;
  for (int rate = 4; rate < 64; ++rate) {
    const auto r = static_cast<std::uint8_t>(rate / 4);
    // Decay: sustain level 15 (93 dB) so the decay runs through the range.
    EnvelopeRig rig(rate % 4, static_cast<std::uint8_t>(release ? 0xF0 : 0xF0 | r),
                    static_cast<std::uint8_t>(release ? r : 0xF0), true);
    KeyOn(rig.chip, 0, rig.fnum, rig.block);
    rig.Step();  // attack rate 15: at 0 dB in the sample the key is seen
    if (release) KeyOff(rig.chip, 0, rig.fnum, rig.block);
    const std::int64_t t90 = rig.Until([](int a) { return a >= Step90; });
    const std::int64_t t10 = t90 + rig.Until([](int a) { return a >= Step10; });
    const std::int64_t full = t10 + rig.Until([](int a) { return a >= 480; });
    const double eFull = Ms(full) / TableTime(Decay0To100, rate) - 1;
    const double e1090 = Ms(t10 - t90) / TableTime(Decay10To90, rate) - 1;
    worstFull = std::max(worstFull, std::abs(eFull));
    worst1090 = std::max(worst1090, std::abs(e1090));
    EXPECT_LT(std::abs(eFull), 0.02) << (release ? "release" : "decay") << " rate " << rate;
    EXPECT_LT(std::abs(e1090), 0.04) << (release ? "release" : "decay") << " rate " << rate;
  }
  std::printf("%s 0-100%%: worst %.1f%%, 10-90%%: worst %.1f%% (rates 4..63)\n", release ? "release" : "decay",
              worstFull * 100, worst1090 * 100);
}

TEST(ChipEnvelope, DecayTimesFollowTheRateTable) { CheckFallTimes(false); }
TEST(ChipEnvelope, ReleaseTimesFollowTheRateTable) { CheckFallTimes(true); }

TEST(ChipEnvelope, SustainedHoldsAtTheSustainLevelPercussiveFallsOn) {
  for (const bool sustained : {true, false}) {
    // Decay rate 12 to sustain level 4 (12 dB = 64 steps), release rate 8.
    EnvelopeRig rig(0, 0xFC, 0x48, sustained);
    KeyOn(rig.chip, 0, rig.fnum, rig.block);
    rig.Until([](int a) { return a >= 64; });
    for (int i = 0; i < 4000; ++i) rig.Step();
    if (sustained) {
      EXPECT_EQ(rig.Attenuation(), 64);
      EXPECT_EQ(rig.Stage(), EnvelopeStage::Sustain);
    } else {
      EXPECT_GT(rig.Attenuation(), 64 + 20);  // release rate 8 goes on at once
    }
    // Key-off: both release at rate 8.
    KeyOff(rig.chip, 0, rig.fnum, rig.block);
    rig.Step();
    EXPECT_EQ(rig.Stage(), EnvelopeStage::Release);
    rig.Until([](int a) { return a >= opl2::MaxAttenuation; });
    EXPECT_EQ(rig.Attenuation(), opl2::MaxAttenuation);
  }
}

TEST(ChipEnvelope, SustainLevel15IsNinetyThreeDecibels) {
  EnvelopeRig rig(0, 0xFF, 0xF0);
  KeyOn(rig.chip, 0, rig.fnum, rig.block);
  for (int i = 0; i < 20000; ++i) rig.Step();
  EXPECT_EQ(rig.Attenuation(), 496);
  EXPECT_EQ(rig.Stage(), EnvelopeStage::Sustain);
}

// The envelope generator looks at the key once a sample. A key-off and a
// key-on written within one sample are not seen at all; a key-off that
// lasts one sample or more is a release, and the key-on after it restarts
// the phase and attacks from the level the envelope has reached (not from
// silence). The same holds for the rhythm keys in register BDh, which
// reach it a sample after they are written.
TEST(ChipEnvelope, KeyChangesAreSeenOnceASample) {
  struct Case {
    bool rhythm;  // the hi-hat's key in BDh instead of channel 0's
    int samplesOff;
    bool restarts;
  };
  const Case cases[] = {{false, 0, false}, {false, 1, true}, {false, 2, true}, {false, 7, true},
                        {true, 0, false},  {true, 1, true},  {true, 3, true}};
  for (const Case& c : cases) {
    Ym3812 chip;
    const int op = c.rhythm ? 13 : 3;
    // Attack 5, decay 4 to sustain level 4 (64 steps), release 5.
    if (c.rhythm) {
      SetOperator(chip, 13, 0x21, 0x00, 0x54, 0x45);
      chip.Write(0xA7, 0x40);
      chip.Write(0xB7, 0x12);
    } else {
      CarrierOnly(chip, 0, 0x21, 0x00, 0x54, 0x45);
    }
    const auto key = [&](bool on) {
      if (c.rhythm) {
        chip.Write(0xBD, on ? 0x21 : 0x20);
      } else {
        on ? KeyOn(chip, 0, 0x240, 4) : KeyOff(chip, 0, 0x240, 4);
      }
    };
    key(true);
    std::int16_t s;
    for (int n = 0; n < 200000 && chip.Operator(op).stage != EnvelopeStage::Sustain; ++n) chip.Generate(&s, 1);
    ASSERT_EQ(chip.Operator(op).attenuation, 64);
    // The phase one sample after a key-on, from a second chip.
    const auto before = chip.Operator(op);
    key(false);
    for (int n = 0; n < c.samplesOff; ++n) chip.Generate(&s, 1);
    key(true);
    chip.Generate(&s, 1);
    const std::string what =
        (c.rhythm ? "rhythm key, " : "channel key, ") + std::to_string(c.samplesOff) + " samples off";
    if (c.rhythm) {
      // The rhythm keys reach the envelope generator a sample after the
      // write, a sample later than a channel's key.
      if (c.restarts) {
        EXPECT_NE(chip.Operator(op).stage, EnvelopeStage::Attack) << what;
      }
      chip.Generate(&s, 1);
    }
    const auto after = chip.Operator(op);
    if (c.restarts) {
      EXPECT_EQ(after.stage, EnvelopeStage::Attack) << what;
      EXPECT_EQ(after.phase, (0x240u << 4) >> 1) << what;       // one sample's step from 0
      EXPECT_LE(after.attenuation, 64 + c.samplesOff) << what;  // from where it was, not from silence
    } else {
      EXPECT_EQ(after.stage, EnvelopeStage::Sustain) << what;
      EXPECT_GT(after.phase, before.phase) << what;  // ran on
      EXPECT_EQ(after.attenuation, 64) << what;
    }
  }
}

TEST(ChipEnvelope, WritingTheKeyAgainWhileKeyedChangesNothing) {
  EnvelopeRig rig(0, 0x5F, 0x05);
  KeyOn(rig.chip, 0, rig.fnum, rig.block);
  for (int i = 0; i < 100; ++i) rig.Step();
  const auto before = rig.chip.Operator(3);
  KeyOn(rig.chip, 0, rig.fnum, rig.block);
  rig.Step();
  EXPECT_GT(rig.chip.Operator(3).phase, before.phase);
  EXPECT_EQ(rig.Stage(), EnvelopeStage::Attack);
  EXPECT_LE(rig.Attenuation(), before.attenuation);
}

// A percussive envelope releases from where its decay reaches the sustain
// level, also when it is there from the start: at sustain level 0 it goes
// from the attack straight into the release whatever the decay rate. A
// decay of rate 0 that has not reached the sustain level holds, in both
// types.
TEST(ChipEnvelope, PercussiveEnvelopeReleasesFromTheSustainLevel) {
  struct Case {
    bool sustained;
    std::uint8_t r60, r80;  // attack 15 and a decay rate; sustain level and release rate 8
    bool falls;
  };
  const Case cases[] = {{false, 0xF0, 0x08, true}, {true, 0xF0, 0x08, false}, {false, 0xF0, 0x48, false},
                        {true, 0xF0, 0x48, false}, {false, 0xF8, 0x48, true}, {true, 0xF8, 0x48, false}};
  for (const Case& c : cases) {
    EnvelopeRig rig(0, c.r60, c.r80, c.sustained);
    KeyOn(rig.chip, 0, rig.fnum, rig.block);
    for (int i = 0; i < 30000; ++i) rig.Step();
    const std::string what = std::string(c.sustained ? "sustained" : "percussive") + ", registers " +
                             std::to_string(c.r60) + " " + std::to_string(c.r80);
    if (c.falls) {
      EXPECT_GT(rig.Attenuation(), 128) << what;
    } else {
      EXPECT_EQ(rig.Attenuation(), (c.r60 & 15) ? 64 : 0) << what;
    }
  }
}

TEST(ChipEnvelope, KeyScaleRateRaisesTheRateWithPitch) {
  // Decay register 4 at F-number 700 (bit 9 set): the key-scale number is
  // block x 2 + 1.
  const auto decaySamples = [](bool ksr, int block) {
    Ym3812 chip;
    CarrierOnly(chip, 0, static_cast<std::uint8_t>(0x21 | (ksr ? 0x10 : 0)), 0x00, 0xF4, 0xF0);
    KeyOn(chip, 0, 700, block);
    std::int64_t n = 0;
    std::int16_t s;
    chip.Generate(&s, 1);
    while (chip.Operator(3).attenuation < 200) chip.Generate(&s, 1), ++n;
    return static_cast<double>(n);
  };
  // KSR off: block 0 rate 16, block 7 rate 19 (offset (14 + 1) >> 2 = 3).
  EXPECT_NEAR(decaySamples(false, 0) / decaySamples(false, 7), 7.0 / 4.0, 0.05);
  // KSR on: block 0 rate 17, block 7 rate 16 + 15 = 31: 2^3 x 7/5 faster.
  EXPECT_NEAR(decaySamples(true, 0) / decaySamples(true, 7), 8 * 7.0 / 5.0, 0.2);
}

// --- Timers and status -------------------------------------------------------

TEST(ChipTimers, FlagsAfterTheirPeriods) {
  struct Case {
    std::uint8_t preset;
    bool timer2;
  };
  // The samples until the flag shows, one at a time, from the chip as it is.
  const auto samplesUntil = [](Ym3812& chip, std::uint8_t flag) {
    std::int64_t n = 0;
    std::int16_t s;
    while (!(chip.ReadStatus() & flag) && n < 100000) chip.Generate(&s, 1), ++n;
    return n;
  };
  for (const Case c : {Case{0xFF, false}, Case{0x00, false}, Case{0xC0, false}, Case{0xFF, true}, Case{0x80, true}}) {
    const std::uint8_t flag = c.timer2 ? 0x20 : 0x40;
    const std::int64_t count = c.timer2 ? 16 : 4;  // samples a count: 80 us or 320 us
    const std::int64_t period = (256 - c.preset) * count;
    // Started at each phase of the count's clock: the first count comes
    // within one count's samples, so the flag after more than period less
    // one count and at most period; from the chip's first sample, exactly.
    for (std::int64_t phase = 0; phase < count; ++phase) {
      Ym3812 chip;
      std::vector<std::int16_t> before(static_cast<std::size_t>(phase));
      chip.Generate(before.data(), before.size());
      chip.Write(c.timer2 ? 0x03 : 0x02, c.preset);
      chip.Write(0x04, c.timer2 ? 0x02 : 0x01);
      const std::int64_t n = samplesUntil(chip, flag);
      if (phase == 0) {
        EXPECT_EQ(n, period) << int(c.preset);
      }
      EXPECT_GT(n, period - count) << int(c.preset) << " phase " << phase;
      EXPECT_LE(n, period) << int(c.preset) << " phase " << phase;
      EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x80 | flag);
      // In microseconds: 80 or 320 per count.
      EXPECT_NEAR(n * 1e6 / Fs, (256 - c.preset) * (c.timer2 ? 321.8 : 80.45), c.timer2 ? 330 : 85);
      // The IRQ reset clears it, and the timer goes on with its next period,
      // whole, from the count that set the flag.
      chip.Write(0x04, 0x80);
      EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
      EXPECT_EQ(samplesUntil(chip, flag), period) << int(c.preset) << " phase " << phase;
    }
  }
}

TEST(ChipTimers, MaskedTimerSetsNoFlagStoppedTimerDoesNotRun) {
  Ym3812 chip;
  chip.Write(0x02, 0xFF);
  chip.Write(0x04, 0x41);  // timer 1 started but masked
  Render(chip, 1000);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
  chip.Write(0x04, 0x00);  // stopped
  chip.Write(0x03, 0xFF);
  Render(chip, 1000);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
  // Bit 7 with other bits: only the reset happens, nothing starts.
  chip.Write(0x04, 0x83);
  Render(chip, 1000);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
}

TEST(ChipStatus, LowBitsReadAsAnOpl2) { EXPECT_EQ(Ym3812().ReadStatus(), 0x06); }

// --- The engine's presence test and reset --------------------------------------

TEST(ChipReset, PresenceTestFindsTheChip) {
  Ym3812 chip;
  chip.WriteIndex(0x02);
  chip.WriteData(0x01);
  EXPECT_EQ(chip.ReadStatus() & 0x40, 0);
}

TEST(ChipReset, WritingEveryRegisterLeavesItSilent) {
  Ym3812 chip;
  // All nine voices and the rhythm section playing, with every LFO.
  chip.Write(0x01, 0x20);
  for (int op = 0; op < 18; ++op) SetOperator(chip, op, 0xE3, 0x00, 0xF3, 0x33, static_cast<std::uint8_t>(op & 3));
  for (int c = 0; c < 9; ++c) {
    chip.Write(static_cast<std::uint8_t>(0xC0 + c), static_cast<std::uint8_t>(0x0E | (c & 1)));
    KeyOn(chip, c, 400 + 30 * c, 4);
  }
  chip.Write(0xBD, 0xFF);
  ASSERT_GT(Rms(Render(chip, 4096)), 1000);
  // The engine's reset: 3Fh to 40h..5Fh, 0 to every other register from
  // 01h to FFh, then 20h to 01h.
  for (int r = 1; r <= 0xFF; ++r) chip.Write(static_cast<std::uint8_t>(r), r >= 0x40 && r <= 0x5F ? 0x3F : 0x00);
  chip.Write(0x01, 0x20);
  // Every voice is keyed off with release rate 0 and F-number 0: the
  // envelopes hold and the phases stand still, so what is left is at
  // most a constant offset, which no one hears.
  const auto after = Render(chip, 49716);
  const auto [lo, hi] = std::minmax_element(after.begin(), after.end());
  EXPECT_EQ(*lo, *hi);
  for (int op = 0; op < 18; ++op) EXPECT_EQ(chip.Operator(op).stage, EnvelopeStage::Release);
}

}  // namespace
