// The YM3812's sound against its documented behaviour: pitch, levels,
// waveforms, feedback, the two connections, vibrato and tremolo, rhythm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/platform/opl2/chip_helpers.h"

namespace {

using namespace opl2test;

// --- Pitch -------------------------------------------------------------------

TEST(ChipPitch, FrequencyFollowsFnumberBlockAndMultiple) {
  struct Case {
    int fnum, block, multField;
    double multiple;
  };
  const Case cases[] = {
      {577, 4, 1, 1.0},   {343, 0, 1, 1.0},   {647, 7, 1, 1.0},   {1023, 7, 0, 0.5},
      {512, 2, 2, 2.0},   {400, 3, 5, 5.0},   {685, 5, 10, 10.0}, {685, 5, 11, 10.0},
      {300, 2, 12, 12.0}, {300, 2, 15, 15.0}, {100, 1, 7, 7.0},   {863, 6, 3, 3.0},
  };
  double worst = 0;
  for (const Case& c : cases) {
    Ym3812 chip;
    CarrierOnly(chip, 0, static_cast<std::uint8_t>(0x20 | c.multField), 0x00, 0xF0, 0x00);
    KeyOn(chip, 0, c.fnum, c.block);
    const auto s = Render(chip, 49716);
    const double expected = NominalFrequency(c.fnum, c.block, c.multiple);
    const double measured = MeasuredFrequency(s);
    const double error = std::abs(measured / expected - 1.0);
    worst = std::max(worst, error);
    // The chip drops the lowest bit of F-number x 2^block / 2: at most one
    // part in (F-number x 2^block / 2).
    const double allowed = 1.0 / ((c.fnum << c.block) / 2) + 1e-5;
    EXPECT_LT(error, allowed) << "fnum " << c.fnum << " block " << c.block << " mult " << c.multiple << ": " << measured
                              << " Hz, expected " << expected;
  }
  std::printf("pitch: worst relative error %.2e\n", worst);
}

TEST(ChipPitch, NoteA4OfTheEnginesTableIsNear440Hz) {
  // F-number 577 in block 4 is the A above middle C.
  EXPECT_NEAR(NominalFrequency(577, 4, 1.0), 437.7, 0.1);
}

// --- Levels ------------------------------------------------------------------

double CarrierRms(std::uint8_t r40, int fnum = 512, int block = 4) {
  Ym3812 chip;
  CarrierOnly(chip, 0, 0x21, r40, 0xF0, 0x00);
  KeyOn(chip, 0, fnum, block);
  return Rms(Render(chip, 16384), 1024);
}

// The chip's attenuation steps are powers of two: 0.1875 dB is really
// 2^-1/32 (0.18814 dB), so a "0.75 dB" total-level step is 0.7526 dB.
constexpr double StepDb = 6.0205999132796239 / 32;

TEST(ChipLevel, TotalLevelStepsAreThreeQuartersOfADecibel) {
  const double full = CarrierRms(0x00);
  // A full-scale operator peaks at 4084 (about -18 dB of 16 bits).
  EXPECT_NEAR(full * std::sqrt(2.0), 4084, 10);
  double worst = 0;
  for (int tl = 1; tl <= 63; ++tl) {
    const double db = Db(CarrierRms(static_cast<std::uint8_t>(tl)) / full);
    const double err = std::abs(db + 4 * StepDb * tl);
    worst = std::max(worst, err);
    // The exponent table's 10-bit mantissa and the whole-number output:
    // well under a tenth of a step while the level is large, a few tenths
    // of a dB when the sine's peak is down to a few dozen.
    EXPECT_LT(err, tl <= 40 ? 0.06 : 0.35) << "TL " << tl << ": " << db << " dB";
  }
  std::printf("total level: worst error %.3f dB over TL 1..63\n", worst);
}

TEST(ChipLevel, KeyScaleLevelPerOctave) {
  // Same F-number one octave apart: the attenuation differs by the
  // setting's dB per octave. Bits 7-6 of 40h: 00 none, 10 1.5, 01 3, 11 6.
  struct Case {
    std::uint8_t bits;
    double dbPerOctave;
  };
  for (const Case c : {Case{0x00, 0.0}, Case{0x80, 1.5}, Case{0x40, 3.0}, Case{0xC0, 6.0}}) {
    const double low = CarrierRms(c.bits, 512, 4), high = CarrierRms(c.bits, 512, 5);
    EXPECT_NEAR(Db(low / high), c.dbPerOctave / 0.1875 * StepDb, 0.02) << "KSL bits " << int(c.bits);
  }
  // Within the block, the top F-number bits add to it: at 3 dB per octave,
  // block 7 F-number 1023 is 21 dB down.
  EXPECT_NEAR(Db(CarrierRms(0x40, 1023, 7) / CarrierRms(0x00, 1023, 7)), -21.0 / 0.1875 * StepDb, 0.02);
  // Low notes are not scaled at all.
  EXPECT_NEAR(Db(CarrierRms(0xC0, 300, 1) / CarrierRms(0x00, 300, 1)), 0.0, 0.01);
}

// --- Waveforms ---------------------------------------------------------------

TEST(ChipWaveform, FourShapesWhenEnabledSineOtherwise) {
  // One cycle of block 0 F-number 64 lasts 16384 samples: 16 samples per
  // phase step of the 1024-step wave.
  const auto ideal = [](int ws, double x) {  // x in [0, 1)
    const double s = std::sin(2 * std::numbers::pi * x);
    switch (ws) {
      case 0: return s;
      case 1: return x < 0.5 ? s : 0.0;
      case 2: return std::abs(s);
      default: return (std::fmod(x, 0.5) < 0.25) ? std::abs(s) : 0.0;
    }
  };
  for (int enable : {1, 0}) {
    for (int ws = 0; ws < 4; ++ws) {
      Ym3812 chip;
      chip.Write(0x01, enable ? 0x20 : 0x00);
      CarrierOnly(chip, 0, 0x21, 0x00, 0xF0, 0x00, static_cast<std::uint8_t>(ws));
      KeyOn(chip, 0, 64, 0);
      const auto s = Render(chip, 16384);
      double worst = 0;
      for (std::size_t i = 0; i < s.size(); ++i) {
        const double want = ideal(enable ? ws : 0, static_cast<double>(i) / 16384.0) * 4084;
        // The wave's step is 1/1024 of a cycle; compare with the ideal a
        // half step either side.
        const auto wrap = [](double x) { return x - std::floor(x); };
        const double lo = ideal(enable ? ws : 0, wrap((static_cast<double>(i) - 8) / 16384.0)) * 4084;
        const double hi = ideal(enable ? ws : 0, wrap((static_cast<double>(i) + 8) / 16384.0)) * 4084;
        const double err = std::min({std::abs(s[i] - want), std::abs(s[i] - lo), std::abs(s[i] - hi)});
        worst = std::max(worst, err);
      }
      EXPECT_LT(worst, 4084 * 0.01) << "waveform " << ws << (enable ? "" : " (select disabled)");
    }
  }
}

// The enable chooses between the waveform registers and sines; the
// registers keep what was written, with or without it.
TEST(ChipWaveform, DisablingTheSelectGivesSinesAndKeepsTheChoice) {
  Ym3812 chip;
  chip.Write(0x01, 0x20);
  CarrierOnly(chip, 0, 0x21, 0x00, 0xF0, 0x00, 2);  // absolute sine
  chip.Write(0x01, 0x00);
  KeyOn(chip, 0, 64, 0);
  const auto sine = Render(chip, 16384);
  EXPECT_LT(sine[12000], -3000);  // a sine: negative in the second half
  chip.Write(0xE3, 1);            // half sine, written while disabled
  chip.Write(0x01, 0x20);
  const auto half = Render(chip, 16384);
  EXPECT_GT(*std::min_element(half.begin(), half.end()), -2);  // never negative
  EXPECT_GT(half[4000], 3000);                                 // loud in the first half
}

// --- Feedback and the connections --------------------------------------------

// The ideal two-operator voice the data sheet describes, in floating point:
// phase in cycles, modulation index in radians.

TEST(ChipFeedback, ModulatorFeedbackMatchesItsDocumentedDepth) {
  // FB 1..7 self-modulate by pi/16 ... 4 pi at full level: the phase is
  // moved by depth x the mean of the last two outputs.
  for (int fb = 1; fb <= 7; ++fb) {
    Ym3812 chip;
    SetOperator(chip, 0, 0x21, 0x00, 0xF0, 0x00);
    SetOperator(chip, 3, 0x21, 0x3F, 0x00, 0x0F);  // carrier silent
    chip.Write(0xC0, static_cast<std::uint8_t>(fb << 1 | 1));
    KeyOn(chip, 0, 256, 2);  // 1024 samples per cycle
    const auto s = Render(chip, 8192);
    const double depth = std::numbers::pi / 16 * std::ldexp(1.0, fb - 1);
    double phase = 0, y1 = 0, y2 = 0, err = 0, energy = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double y = std::sin(2 * std::numbers::pi * phase + depth * (y1 + y2) / 2);
      y2 = y1;
      y1 = y;
      phase += 1.0 / 1024;
      if (i >= 4096) {
        err += (s[i] / 4084.0 - y) * (s[i] / 4084.0 - y);
        energy += y * y;
      }
    }
    const double relative = std::sqrt(err / energy);
    // Up to FB 4 the chip follows the ideal closely; from 5 on (pi and
    // more) the recurrence is chaotic, in the chip as in the ideal, and two
    // runs part after a few cycles whatever their precision.
    if (fb <= 4) {
      EXPECT_LT(relative, 0.03) << "FB " << fb;
    } else {
      // Still full level, and no longer a tone: much of the energy lies
      // away from the first ten harmonics.
      double harmonics = 0;
      for (int h = 1; h <= 10; ++h)
        harmonics += std::pow(ToneAmplitude(s, h * Fs / 1024, Fs, 4096) / std::sqrt(2.0), 2);
      EXPECT_LT(harmonics, 0.8 * std::pow(Rms(s, 4096), 2)) << "FB " << fb;
      EXPECT_GT(Rms(s, 4096), 2000) << "FB " << fb;
    }
    std::printf("feedback %d: distance from the ideal %.3f\n", fb, relative);
  }
}

TEST(ChipFeedback, NoFeedbackIsAPureSine) {
  Ym3812 chip;
  SetOperator(chip, 0, 0x21, 0x00, 0xF0, 0x00);
  SetOperator(chip, 3, 0x21, 0x3F, 0x00, 0x0F);
  chip.Write(0xC0, 0x01);
  KeyOn(chip, 0, 256, 2);
  const auto s = Render(chip, 16384);
  const double f0 = NominalFrequency(256, 2, 1);
  const double fundamental = ToneAmplitude(s, f0);
  for (int h = 2; h <= 5; ++h) EXPECT_LT(Db(ToneAmplitude(s, f0 * h) / fundamental), -60) << "harmonic " << h;
}

TEST(ChipConnection, FrequencyModulationAtTheDocumentedIndex) {
  // Modulator at full level moves the carrier's phase by up to 8 pi (its
  // output of +-4084 on a 1024-step wave); its level scales that.
  for (int tl : {16, 24, 32}) {
    Ym3812 chip;
    SetOperator(chip, 0, 0x21, static_cast<std::uint8_t>(tl), 0xF0, 0x00);
    SetOperator(chip, 3, 0x21, 0x00, 0xF0, 0x00);
    chip.Write(0xC0, 0x00);
    KeyOn(chip, 0, 256, 2);
    const auto s = Render(chip, 8192);
    const double index = 8 * std::numbers::pi * std::pow(10.0, -0.75 * tl / 20);
    double err = 0, energy = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Phase samples of both operators start at 0 at key-on.
      const double x = static_cast<double>(i) / 1024;
      const double y = std::sin(2 * std::numbers::pi * x + index * std::sin(2 * std::numbers::pi * x));
      err += (s[i] / 4084.0 - y) * (s[i] / 4084.0 - y);
      energy += y * y;
    }
    EXPECT_LT(std::sqrt(err / energy), 0.05) << "modulator TL " << tl;
  }
}

TEST(ChipConnection, AdditiveConnectionSoundsBothOperators) {
  Ym3812 chip;
  SetOperator(chip, 0, 0x21, 0x00, 0xF0, 0x00);  // modulator: multiple 1
  SetOperator(chip, 3, 0x23, 0x08, 0xF0, 0x00);  // carrier: multiple 3, 6 dB down
  chip.Write(0xC0, 0x01);
  KeyOn(chip, 0, 256, 2);
  const auto s = Render(chip, 16384);
  const double f0 = NominalFrequency(256, 2, 1);
  EXPECT_NEAR(ToneAmplitude(s, f0), 4084, 40);
  EXPECT_NEAR(Db(ToneAmplitude(s, 3 * f0) / 4084), -6.0, 0.1);
  // In the FM connection the same pair makes neither a pure f0 nor a pure 3 f0.
  chip.Write(0xC0, 0x00);
  const auto fm = Render(chip, 16384);
  EXPECT_LT(ToneAmplitude(fm, f0), 1000);
}

// --- Vibrato and tremolo -----------------------------------------------------

TEST(ChipLfo, VibratoDepthAndRate) {
  // Block 4 F-number 1000, multiple 1: measure the period of each cycle
  // over a few vibrato cycles; the deepest deviation is 14 (deep) or 7
  // cents, one vibrato cycle lasts 8192 samples (6.07 Hz).
  for (const bool deep : {true, false}) {
    Ym3812 chip;
    chip.Write(0xBD, deep ? 0x40 : 0x00);
    CarrierOnly(chip, 0, 0x61, 0x00, 0xF0, 0x00);
    KeyOn(chip, 0, 1000, 4);
    const auto s = Render(chip, 8192 * 4);
    double lowest = 1e9, highest = 0;
    std::vector<double> crossings;
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i - 1] < 0 && s[i] >= 0)
        crossings.push_back(static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]));
    }
    // Frequency over windows of 256 samples (one vibrato step is 1024).
    std::vector<double> freq;
    for (std::size_t a = 0, b = 0; a < crossings.size(); a = b) {
      b = a;
      while (b < crossings.size() && crossings[b] - crossings[a] < 400) ++b;
      if (b >= crossings.size()) break;
      freq.push_back((b - a) * Fs / (crossings[b] - crossings[a]));
    }
    for (double f : freq) lowest = std::min(lowest, f), highest = std::max(highest, f);
    const double nominal = NominalFrequency(1000, 4, 1);
    const double upCents = 1200 * std::log2(highest / nominal), downCents = 1200 * std::log2(nominal / lowest);
    // The deepest offset is F-number >> 7 (7 for 1000: 12.1 cents; the data
    // sheet's 14 cents is reached just above 512), half that when shallow,
    // in whole F-number steps (3 for 1000: 5.2 cents).
    const int offset = deep ? 1000 >> 7 : (1000 >> 7) >> 1;
    const double want = 1200 * std::log2(1 + offset / 1000.0);
    EXPECT_NEAR(upCents, want, 0.5) << (deep ? "deep" : "shallow");
    EXPECT_NEAR(downCents, want, 0.5) << (deep ? "deep" : "shallow");
    std::printf("vibrato %s: +%.1f / -%.1f cents\n", deep ? "deep" : "shallow", upCents, downCents);
  }
  // The rate: the phase after one full vibrato cycle is the same as
  // without vibrato (the offsets cancel), at every multiple of 8192.
  Ym3812 with, without;
  CarrierOnly(with, 0, 0x61, 0x00, 0xF0, 0x00);
  CarrierOnly(without, 0, 0x21, 0x00, 0xF0, 0x00);
  KeyOn(with, 0, 1000, 4);
  KeyOn(without, 0, 1000, 4);
  Render(with, 8192);
  Render(without, 8192);
  EXPECT_EQ(with.Operator(3).phase, without.Operator(3).phase);
  Render(with, 2048);
  Render(without, 2048);
  EXPECT_NE(with.Operator(3).phase, without.Operator(3).phase);
}

TEST(ChipLfo, TremoloDepthAndRate) {
  for (const bool deep : {true, false}) {
    Ym3812 chip;
    chip.Write(0xBD, deep ? 0x80 : 0x00);
    CarrierOnly(chip, 0, 0xA1, 0x00, 0xF0, 0x00);
    KeyOn(chip, 0, 512, 6);  // a fast tone: 64 samples a cycle
    const auto s = Render(chip, 13440 * 2);
    // Peak level of each 256-sample window.
    std::vector<double> peaks;
    for (std::size_t i = 0; i + 256 <= s.size(); i += 256) {
      int p = 0;
      for (std::size_t j = i; j < i + 256; ++j) p = std::max(p, std::abs(static_cast<int>(s[j])));
      peaks.push_back(p);
    }
    const double range =
        Db(*std::max_element(peaks.begin(), peaks.end()) / *std::min_element(peaks.begin(), peaks.end()));
    // 26 steps (4.9 dB, the data sheet's 4.8 dB) or 6 steps (1.1 dB, its 1 dB).
    EXPECT_NEAR(range, (deep ? 26 : 6) * StepDb, 0.25) << (deep ? "deep" : "shallow");
    // 3.7 Hz: the quietest moments are 13440 samples apart.
    const auto quietest = std::min_element(peaks.begin(), peaks.begin() + 52) - peaks.begin();
    const auto next = std::min_element(peaks.begin() + 53, peaks.end()) - peaks.begin();
    EXPECT_NEAR((next - quietest) * 256.0, 13440, 512);
    std::printf("tremolo %s: %.2f dB\n", deep ? "deep" : "shallow", range);
  }
}

// --- Rhythm ------------------------------------------------------------------

TEST(ChipRhythm, EachInstrumentSoundsOnItsBitAndOnlyThen) {
  // Bit of BDh and the operators it uses.
  struct Instrument {
    const char* name;
    std::uint8_t bit;
  };
  const Instrument instruments[] = {
      {"bass drum", 0x10}, {"snare", 0x08}, {"tom", 0x04}, {"cymbal", 0x02}, {"hi-hat", 0x01}};
  for (const Instrument& inst : instruments) {
    Ym3812 chip;
    for (int op = 12; op < 18; ++op) SetOperator(chip, op, 0x01, 0x00, 0xF4, 0x04);
    chip.Write(0xC6, 0x00);
    for (int c : {6, 7, 8}) {
      chip.Write(static_cast<std::uint8_t>(0xA0 + c), 0x40);
      chip.Write(static_cast<std::uint8_t>(0xB0 + c), 0x0A);
    }
    chip.Write(0xBD, 0x20);
    const double before = Rms(Render(chip, 4096));
    chip.Write(0xBD, static_cast<std::uint8_t>(0x20 | inst.bit));
    const auto on = Render(chip, 8192);
    // Keyed off, each silent instrument reads only -1 in its wave's
    // negative half, doubled in the rhythm section: at most 10 for the
    // five, 70 dB down.
    EXPECT_LE(before, 10.0) << inst.name;
    EXPECT_GT(Rms(on), 1000.0) << inst.name;
  }
}

TEST(ChipRhythm, HiHatAndCymbalAreNoisyTheTomIsATone) {
  const auto render = [](std::uint8_t bit) {
    Ym3812 chip;
    for (int op = 12; op < 18; ++op) SetOperator(chip, op, 0x01, 0x00, 0xF0, 0x00);
    for (int c : {7, 8}) {
      chip.Write(static_cast<std::uint8_t>(0xA0 + c), 0x00);
      chip.Write(static_cast<std::uint8_t>(0xB0 + c), 0x0A);  // 512 in block 2
    }
    chip.Write(0xBD, static_cast<std::uint8_t>(0x20 | bit));
    return Render(chip, 16384);
  };
  const double tomF = NominalFrequency(512, 2, 1);
  const auto tom = render(0x04);
  // The tom is a sine: nearly all of its energy is in its tone.
  EXPECT_NEAR(ToneAmplitude(tom, tomF) / std::sqrt(2.0), Rms(tom), Rms(tom) * 0.02);
  const auto hh = render(0x01);
  EXPECT_LT(ToneAmplitude(hh, tomF) / std::sqrt(2.0), Rms(hh) * 0.3);
  EXPECT_GT(Rms(hh), 1000);
  const auto tc = render(0x02);
  EXPECT_GT(Rms(tc), 1000);
  EXPECT_LT(ToneAmplitude(tc, tomF) / std::sqrt(2.0), Rms(tc) * 0.3);
}

}  // namespace
