#include "platform/opl2/ym3812.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace opl2 {

namespace {

// --- The chip's two tables -------------------------------------------------
//
// LogSine[i]: -log2(sin) of the middle of step i of the first quarter wave,
// in 1/256 units: 2137 at the start of the wave, 0 at its top.
// Exponent[i]: (2^(i/256) - 1) in 1/1024 units; with the implied leading
// one it gives the mantissa of 2^-x.
//
// The operators read two tables made from them, so that an output costs
// an addition and two look-ups, with no branch:
//   Wave[w][i]: the log-sine value of step i (0..1023) of waveform w, or
//   PowerSilent where the wave is off; in the negative half of the sine
//   it points into the negative half of Power.
//   Power[x]: 2^-x as the chip makes it from the exponent table, for a
//   phase-and-attenuation sum x; positive for x up to 2 PowerSilent, and
//   from PowerNegative on its ones' complement (-1 - 2^-x), as the chip
//   makes the negative half. Since 2^-x is 0 from PowerSilent on,
//   the log-sine values and the attenuations are cut there, and their sum
//   stays inside one half.

// The smallest sum that gives 0: a mantissa of at most 2047, doubled,
// shifted right by 12 or more.
constexpr std::uint32_t PowerSilent = 12u << 8;
constexpr std::uint32_t PowerNegative = 2 * PowerSilent + 1;

struct Tables {
  std::array<std::uint16_t, 256> logSine{};
  std::array<std::uint16_t, 256> exponent{};
  std::array<std::uint16_t, 4 * 1024> wave{};
  std::array<std::int16_t, 2 * PowerNegative> power{};
  Tables() {
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
      logSine[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
      exponent[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    for (std::uint32_t x = 0; x < PowerSilent; ++x) {
      power[x] = static_cast<std::int16_t>(((exponent[~x & 255] | 1024u) << 1) >> (x >> 8));
    }
    // The negative half inverts every bit of the magnitude (ones'
    // complement): -1 - magnitude, so even a silent operator reads -1
    // there.
    for (std::uint32_t x = 0; x < PowerNegative; ++x) power[PowerNegative + x] = static_cast<std::int16_t>(~power[x]);
    for (int w = 0; w < 4; ++w) {
      for (std::uint32_t index = 0; index < 1024; ++index) {
        const bool secondHalf = (index >> 9) & 1;
        const bool fallingQuarter = (index >> 8) & 1;
        const std::uint32_t value =
            std::min<std::uint32_t>(logSine[fallingQuarter ? 255 - (index & 255) : index & 255], PowerSilent);
        std::uint32_t entry = value;
        switch (w) {
          case 0:  // sine
            entry = value + (secondHalf ? PowerNegative : 0);
            break;
          case 1:  // half sine: the negative half is silent
            entry = secondHalf ? PowerSilent : value;
            break;
          case 2:  // absolute sine
            break;
          case 3:  // the rising quarter of each half, silent in between
            entry = fallingQuarter ? PowerSilent : value;
            break;
        }
        wave[static_cast<std::size_t>(w) * 1024 + index] = static_cast<std::uint16_t>(entry);
      }
    }
  }
};
// Built once, before main; only chips made after that read them.
const Tables chipTables;
inline const Tables& ChipTables() { return chipTables; }

// Multiple field 0..15 as twice the factor: 1/2, 1, 2 ... 10, 10, 12, 12, 15, 15.
constexpr std::array<std::uint8_t, 16> Multiple2 = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level of block 7 by the top four F-number bits, in 0.1875 dB
// steps (0, 9, 12, 13.875 ... 21 dB at 3 dB per octave); each lower block
// is 3 dB (16 steps) less, down to 0.
constexpr std::array<std::uint8_t, 16> KeyScaleLevelBlock7 = {0,  48,  64,  74,  80,  86,  90,  94,
                                                              96, 100, 102, 104, 106, 108, 110, 112};

// The envelope generator's clock. Every operator's envelope moves by a
// strength 0..3 at each sample: decay and release add 2^(strength - 1)
// attenuation steps, the attack takes (attenuation + 1) x 2^strength / 16
// away (rounded up: an eighth and a bit at strength 1, half at 3).
//
// Rate groups 1..12 (rates 4..51) move at strength 1 and only at
// clocks of their group, every 2^(12 - group) samples (every sample for
// group 12), where the global counter's low (12 - group) bits are 0. Of
// each eight such clocks, with k the counter's next three bits, the odd
// ones always move, k = 2 and 6 also for the rates whose bit 1 is set,
// and k = 4 also for those whose bit 0 is: 4, 5, 6 and 7 moves of eight
// for the four rates of a group.
constexpr std::uint8_t EnvelopePattern[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
// Groups 13..15 (rates 52..63) move at every sample, at strength group -
// 12, raised by one (to at most 3) on the samples of this eight-sample
// pattern of the rate's low two bits, two neighbouring samples at a time:
// 1, 1.25, 1.5 and 1.75 times the group's speed.
constexpr std::uint8_t EnvelopeExtra[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 1, 1, 0, 0, 1},
    {1, 1, 1, 1, 1, 0, 0, 1},
};
// Where the global counter stands at the first sample after the reset:
// four samples before a clock of every group, so that the moves fall on
// the chip's own samples from the reset on.
constexpr std::uint32_t EnvelopeCounterAtReset = 0u - 4u;

struct RateRow {
  std::uint32_t mask;  // counter bits that must be 0 for a move
  std::uint8_t shift;
  std::uint8_t strength[8];
};
struct RateRows {
  std::array<RateRow, 64> row{};
  constexpr RateRows() {
    for (int rate = 0; rate < 64; ++rate) {
      const int group = rate >> 2;
      const int fraction = rate & 3;
      RateRow& r = row[rate];
      if (group == 0) {
        r.mask = ~0u;  // never moves (and rates 1..3 do not occur)
        continue;
      }
      if (group <= 12) {
        r.shift = static_cast<std::uint8_t>(12 - group);
        r.mask = (1u << r.shift) - 1;
        for (int i = 0; i < 8; ++i) r.strength[i] = EnvelopePattern[fraction][i];
        continue;
      }
      for (int i = 0; i < 8; ++i) {
        r.strength[i] = static_cast<std::uint8_t>(std::min(3, (group - 12) + EnvelopeExtra[fraction][i]));
      }
    }
  }
};
constexpr RateRows Rates;

// The decay ends where the attenuation's top five bits reach the sustain
// level (level 15 is 31 there: 93 dB).
constexpr int SustainTop(int sustainLevel) { return sustainLevel == 15 ? 31 : sustainLevel; }
// Past the attack, an envelope from here on is silent (94.5 dB) and goes to
// the largest attenuation at once.
constexpr int EnvelopeOff = 504;

// The strength of `rate` at this counter value.
inline int EnvelopeStrength(int rate, std::uint32_t counter) {
  const RateRow& r = Rates.row[rate];
  if (counter & r.mask) return 0;
  return r.strength[(counter >> r.shift) & 7];
}

// Vibrato: eight positions, 1024 samples each (6.07 Hz).
constexpr int VibratoStepSamples = 1024;
// Tremolo: a triangle 0..105..1 over 210 steps of 64 samples (3.70 Hz);
// the attenuation is the triangle / 4 (up to 26 steps, 4.875 dB) or
// / 16 (up to 6 steps, 1.125 dB).
constexpr int TremoloSteps = 210;
constexpr int TremoloStepSamples = 64;

constexpr std::uint32_t PhaseMask = (1u << 19) - 1;

inline bool Bit(std::uint32_t value, int n) { return (value >> n) & 1; }

// The output of an operator: 10-bit phase index, the row of its waveform
// in the wave table and its attenuation in 1/256 units of log2 (eight per
// 0.1875 dB step), at most PowerSilent: from 72 dB on the output is 0.
inline std::int32_t OperatorOutput(std::uint32_t index, std::uint32_t waveOffset, std::uint32_t level) {
  const Tables& t = ChipTables();
  return t.power[t.wave[waveOffset + (index & 1023)] + level];
}

}  // namespace

Ym3812::Ym3812() { Reset(); }

void Ym3812::Reset() {
  registers_.fill(0);
  ops_.fill(Op{});
  channels_.fill(Channel{});
  index_ = 0;
  waveformSelect_ = noteSelect_ = csm_ = false;
  deepTremolo_ = deepVibrato_ = rhythm_ = false;
  timers_ = Opl2Timers{};
  csmKey_ = keysPending_ = rhythmKeysWritten_ = false;
  envelopeCounter_ = 0;
  noise_ = 1;
  tremoloValue_ = tremoloTriangle_ = tremoloStep_ = 0;
  vibratoPosition_ = 0;
  for (int c = 0; c < ChannelCount; ++c) UpdateFrequency(c);
}

std::uint8_t Ym3812::ReadStatus() const { return timers_.Status(); }

Ym3812::OperatorView Ym3812::Operator(int op) const {
  const Op& o = ops_[op];
  return OperatorView{o.stage, o.envelope, o.phase};
}

// --- Registers -----------------------------------------------------------------

void Ym3812::Write(std::uint8_t reg, std::uint8_t value) {
  registers_[reg] = value;
  switch (reg & 0xE0) {
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xE0: {
      const int op = OperatorOfOffset(reg & 0x1F);
      if (op >= 0) WriteOperator(op, reg & 0xE0, value);
      return;
    }
    default: break;
  }
  if (reg >= 0xA0 && reg <= 0xA8) {
    Channel& ch = channels_[reg - 0xA0];
    ch.fnumber = static_cast<std::uint16_t>((ch.fnumber & 0x300) | value);
    UpdateFrequency(reg - 0xA0);
    return;
  }
  if (reg >= 0xB0 && reg <= 0xB8) {
    const int c = reg - 0xB0;
    Channel& ch = channels_[c];
    ch.fnumber = static_cast<std::uint16_t>((ch.fnumber & 0xFF) | ((value & 3) << 8));
    ch.block = (value >> 2) & 7;
    ch.key = (value & 0x20) != 0;
    UpdateFrequency(c);
    Op& mod = ops_[ModulatorOf(c)];
    Op& car = ops_[CarrierOf(c)];
    SetKey(mod, ch.key, mod.rhythmKey);
    SetKey(car, ch.key, car.rhythmKey);
    return;
  }
  if (reg >= 0xC0 && reg <= 0xC8) {
    Channel& ch = channels_[reg - 0xC0];
    ch.feedback = (value >> 1) & 7;
    ch.additive = (value & 1) != 0;
    return;
  }
  if (timers_.Write(reg, value)) return;
  switch (reg) {
    case 0x01:
      // The waveform-select enable: without it every operator is a sine,
      // whatever its waveform register holds.
      waveformSelect_ = (value & 0x20) != 0;
      for (Op& op : ops_) op.waveOffset = static_cast<std::uint16_t>((waveformSelect_ ? op.waveform : 0) * 1024);
      return;
    case 0x08:
      csm_ = (value & 0x80) != 0;
      noteSelect_ = (value & 0x40) != 0;
      for (int c = 0; c < ChannelCount; ++c) UpdateFrequency(c);
      return;
    case 0xBD: {
      deepTremolo_ = (value & 0x80) != 0;
      deepVibrato_ = (value & 0x40) != 0;
      rhythm_ = (value & 0x20) != 0;
      for (int c = 0; c < ChannelCount; ++c) UpdateFrequency(c);  // the vibrato depth
      // Rhythm keys: bass drum both operators of channel 6, then one
      // operator each: snare 16, tom 14, cymbal 17, hi-hat 13.
      const bool on = rhythm_;
      const bool bd = on && (value & 0x10), sd = on && (value & 0x08), tom = on && (value & 0x04);
      const bool tc = on && (value & 0x02), hh = on && (value & 0x01);
      // The envelope generator takes these keys in a sample after the
      // write, a sample later than a channel's key.
      const auto key = [&](int op, bool rhythmKey) {
        ops_[op].rhythmKeyWritten = rhythmKey;
        rhythmKeysWritten_ = true;
      };
      key(12, bd);
      key(15, bd);
      key(16, sd);
      key(14, tom);
      key(17, tc);
      key(13, hh);
      return;
    }
    default: return;
  }
}

void Ym3812::WriteOperator(int index, std::uint8_t base, std::uint8_t value) {
  Op& op = ops_[index];
  switch (base) {
    case 0x20:
      op.tremolo = (value & 0x80) != 0;
      op.vibrato = (value & 0x40) != 0;
      op.sustained = (value & 0x20) != 0;
      op.keyScaleRate = (value & 0x10) != 0;
      op.multiple2 = Multiple2[value & 15];
      op.tremoloMask = op.tremolo ? ~0 : 0;
      UpdateOperatorFrequency(op, channels_[ChannelOfOperator(index)]);
      break;
    case 0x40:
      op.keyScaleLevel = value >> 6;
      op.totalLevel = value & 0x3F;
      UpdateOperatorFrequency(op, channels_[ChannelOfOperator(index)]);
      break;
    case 0x60:
      op.attackRate = value >> 4;
      op.decayRate = value & 15;
      break;
    case 0x80:
      op.sustainLevel = value >> 4;
      op.releaseRate = value & 15;
      break;
    case 0xE0:
      // Kept whatever the enable; heard only with it.
      op.waveform = value & 3;
      op.waveOffset = static_cast<std::uint16_t>((waveformSelect_ ? op.waveform : 0) * 1024);
      break;
  }
  UpdateRate(op);
}

std::uint32_t Ym3812::PhaseStep(const Op& op, const Channel& ch) const {
  int fnumber = ch.fnumber;
  if (op.vibrato) {
    // The deepest offset is the F-number's top three bits (fnum >> 7, about
    // 14 cents for an F-number just above 512), half that without the
    // deep-vibrato bit; the shape moves through 0, 1/2, 1, 1/2, 0 ... of
    // it, each half a whole F-number step rounded down, so that a small
    // F-number has no vibrato at all without the deep bit.
    int offset = (ch.fnumber >> 7) & 7;
    if ((vibratoPosition_ & 3) == 0) offset = 0;
    if (vibratoPosition_ & 1) offset >>= 1;
    if (!deepVibrato_) offset >>= 1;
    fnumber += (vibratoPosition_ & 4) ? -offset : offset;
  }
  const std::uint32_t f4 = static_cast<std::uint32_t>(fnumber) << 2;
  // 2^19 steps per cycle: at multiple 1 a cycle takes 2^(20 - block) /
  // F-number samples. The chip keeps F-number x 2^block / 2 as a whole
  // number, dropping the lowest bit in block 0.
  const std::uint32_t base = ((f4 << ch.block) >> 3);
  return ((base * op.multiple2) >> 1) & PhaseMask;
}

void Ym3812::UpdateOperatorFrequency(Op& op, const Channel& ch) {
  op.phaseStep = PhaseStep(op, ch);
  // Key-scale number: block * 2 plus the F-number's bit 9 (or bit 8 with
  // note select set); the rate offset takes all of it with KSR set, else
  // its top two bits.
  const int keyScale = ch.block * 2 + ((ch.fnumber >> (noteSelect_ ? 8 : 9)) & 1);
  op.rateOffset = static_cast<std::uint8_t>(op.keyScaleRate ? keyScale : keyScale >> 2);
  int level = KeyScaleLevelBlock7[ch.fnumber >> 6] - 16 * (7 - ch.block);
  if (level < 0) level = 0;
  switch (op.keyScaleLevel) {
    case 0: level = 0; break;    // 0 dB per octave
    case 1: break;               // 3 dB per octave
    case 2: level >>= 1; break;  // 1.5 dB per octave
    case 3: level <<= 1; break;  // 6 dB per octave
  }
  op.keyScaleAttenuation = static_cast<std::uint16_t>(level);
  op.baseAttenuation = static_cast<std::uint16_t>((op.totalLevel << 2) + level);
  UpdateRate(op);
}

void Ym3812::UpdateFrequency(int channel) {
  const Channel& ch = channels_[channel];
  UpdateOperatorFrequency(ops_[ModulatorOf(channel)], ch);
  UpdateOperatorFrequency(ops_[CarrierOf(channel)], ch);
}

void Ym3812::UpdateRate(Op& op) {
  int r = 0;
  switch (op.stage) {
    case EnvelopeStage::Attack: r = op.attackRate; break;
    case EnvelopeStage::Decay: r = op.decayRate; break;
    case EnvelopeStage::Sustain: r = op.sustained ? 0 : op.releaseRate; break;
    case EnvelopeStage::Release: r = op.releaseRate; break;
  }
  op.rate = static_cast<std::uint8_t>(r == 0 ? 0 : std::min(63, r * 4 + op.rateOffset));
  // Past the decay the envelope only rises, and stops at the largest
  // attenuation: from there on until the next key-on nothing moves it.
  const bool resting =
      op.envelope == MaxAttenuation && (op.stage == EnvelopeStage::Sustain || op.stage == EnvelopeStage::Release);
  op.envelopeRuns = op.rate != 0 && !resting;
}

void Ym3812::SetKey(Op& op, bool channelKey, bool rhythmKey) {
  op.channelKey = channelKey;
  op.rhythmKey = rhythmKey;
  keysPending_ = true;
}

// The envelope generator looks at every operator's key once a sample,
// before the sample is made, and acts on the change since it last looked:
// a key-off and a key-on written within one sample are never seen, a
// key-off that lasts a sample or more is a release and the key-on after
// it a new attack.
void Ym3812::SampleKeys() {
  keysPending_ = false;
  for (Op& op : ops_) {
    const bool now = op.channelKey || op.rhythmKey || csmKey_;
    if (now == op.keyed) continue;
    op.keyed = now;
    if (now) {
      // Key on: the phase starts from 0 and the attack from wherever the
      // envelope is; the fastest attack rates jump straight to 0 dB, and
      // the decay begins two samples later (three past a sustain level of
      // 0, where the decay ends as it begins).
      op.phase = 0;
      op.stage = EnvelopeStage::Attack;
      UpdateRate(op);
      if (op.rate >= 60) {
        op.envelope = 0;
        EnterDecay(op);
        HoldEnvelope(op, sampleCount_ + (op.stage == EnvelopeStage::Sustain ? 4 : 3));
      } else {
        HoldEnvelope(op, sampleCount_ + 2);
      }
    } else {
      op.stage = EnvelopeStage::Release;
      UpdateRate(op);
      HoldEnvelope(op, sampleCount_ + 2);
    }
  }
}

// The attack is over at 0 dB. The decay ends where the envelope reaches
// the sustain level; at sustain level 0 that is at once, so a percussive
// envelope goes straight on to its release, whatever the decay rate.
void Ym3812::EnterDecay(Op& op) {
  op.stage = (op.envelope >> 4) == SustainTop(op.sustainLevel) ? EnvelopeStage::Sustain : EnvelopeStage::Decay;
  UpdateRate(op);
}

// From `until` on the envelope may move again.
inline void Ym3812::HoldEnvelope(Op& op, std::uint64_t until) {
  op.movesFrom = until;
  op.heldFor = until > blockStart_ ? static_cast<std::uint32_t>(until - blockStart_) : 0;
}

// The envelope's move at sample i of the block (counter: the global
// counter there).
inline void Ym3812::StepEnvelope(Op& op, std::uint32_t counter, std::size_t i) {
  const int strength = EnvelopeStrength(op.rate, counter);
  if (op.stage == EnvelopeStage::Attack) {
    if (op.rate >= 60) {
      op.envelope = 0;
    } else if (strength > 0) {
      const int e = op.envelope;
      op.envelope = static_cast<std::int16_t>(std::max(0, e - ((((e + 1) << strength) + 15) >> 4)));
    }
    if (op.envelope == 0) {
      EnterDecay(op);
      HoldEnvelope(op, blockStart_ + i + (op.stage == EnvelopeStage::Sustain ? 3 : 2));
    }
    return;
  }
  if (op.stage == EnvelopeStage::Decay && (op.envelope >> 4) == SustainTop(op.sustainLevel)) {
    op.stage = EnvelopeStage::Sustain;
    UpdateRate(op);
    return;
  }
  if (strength == 0) return;
  const int e = op.envelope + (1 << (strength - 1));
  if (e >= EnvelopeOff) {
    op.envelope = MaxAttenuation;
    if (op.stage == EnvelopeStage::Decay) op.stage = EnvelopeStage::Sustain;
    UpdateRate(op);  // at rest now
    return;
  }
  op.envelope = static_cast<std::int16_t>(e);
  if (op.stage == EnvelopeStage::Decay && (e >> 4) == SustainTop(op.sustainLevel)) {
    op.stage = EnvelopeStage::Sustain;
    UpdateRate(op);
    HoldEnvelope(op, blockStart_ + i + 2);
  }
}

// The operator's attenuation in 1/256 units of log2 without its
// envelope: the total and key-scale levels and the tremolo, eight units
// per 0.1875 dB step; the envelope adds its own. (The chip stops the sum
// at 511 steps; anything from 384 steps on is silent anyway.)
inline std::uint32_t Ym3812::LevelBase(const Op& op) const {
  return static_cast<std::uint32_t>(op.baseAttenuation + (tremoloValue_ & op.tremoloMask)) << 3;
}

inline std::uint32_t EnvelopeLevel(int envelope) { return static_cast<std::uint32_t>(envelope) << 3; }
// The whole attenuation, cut at PowerSilent for OperatorOutput.
inline std::uint32_t OutputLevel(std::uint32_t base, int envelope) {
  return std::min(base + EnvelopeLevel(envelope), PowerSilent);
}

// --- Sound ---------------------------------------------------------------------

inline void Ym3812::RunLfos() {
  const std::uint64_t n = sampleCount_;
  if (n % VibratoStepSamples == 0) {
    vibratoPosition_ = static_cast<int>((n / VibratoStepSamples) & 7);
    for (int c = 0; c < ChannelCount; ++c) {
      for (Op* op : {&ops_[ModulatorOf(c)], &ops_[CarrierOf(c)]}) {
        if (op->vibrato) op->phaseStep = PhaseStep(*op, channels_[c]);
      }
    }
  }
  if (n % TremoloStepSamples == 0) {
    const int step = tremoloStep_;
    const int triangle = step <= TremoloSteps / 2 ? step : TremoloSteps - step;
    tremoloTriangle_ = triangle;
    if (++tremoloStep_ == TremoloSteps) tremoloStep_ = 0;
  }
  tremoloValue_ = deepTremolo_ ? tremoloTriangle_ >> 2 : tremoloTriangle_ >> 4;
}

// The first sample at or after `from` at which the operator's envelope
// may move (`none` if it cannot): where the envelope clock reaches a step
// of its rate, or at once for an attack that starts at 0 dB.
std::size_t Ym3812::EnvelopeDue(const Op& op, std::uint32_t counter, std::size_t from, std::size_t none) {
  if (!op.envelopeRuns) return none;
  from = std::max<std::size_t>(from, op.heldFor);
  if (op.stage == EnvelopeStage::Attack && op.envelope == 0) return from;
  return from + ((0u - (counter + static_cast<std::uint32_t>(from))) & Rates.row[op.rate].mask);
}

// A two-operator voice as the block renders it: the modulator with its
// feedback, then the carrier, modulated by it or (in the additive
// connection) beside it. As the rhythm section's bass drum the voice is
// heard at twice the level, and in the additive connection only its
// carrier. Masks instead of branches, so that several voices run side by
// side, the work of one filling the waits of the others: a voice with
// feedback cannot start its next sample before it has finished this one.
struct Ym3812::VoiceRun {
  Op* mod;
  Op* car;
  std::uint32_t modBase, carBase;  // LevelBase of each
  int feedbackShift;
  std::int32_t feedbackMask;    // 0 without feedback
  std::int32_t modulationMask;  // all ones where the modulator drives the carrier
  std::int32_t heardMask;       // all ones where the modulator is heard too
  std::int32_t scale;           // 2 for the bass drum
};

// Sets up the voice of a channel for the block; false when it is silent
// throughout, its phases and its residue (below) already done.
bool Ym3812::PrepareVoice(int channel, bool bassDrum, std::size_t n, VoiceRun& run, std::int32_t* mix) {
  const Channel& ch = channels_[channel];
  Op& mod = ops_[ModulatorOf(channel)];
  Op& car = ops_[CarrierOf(channel)];
  run.mod = &mod;
  run.car = &car;
  run.modBase = LevelBase(mod);
  run.carBase = LevelBase(car);
  run.feedbackShift = ch.feedback ? 9 - ch.feedback : 0;
  run.feedbackMask = ch.feedback ? ~0 : 0;
  run.modulationMask = ch.additive ? 0 : ~0;
  run.heardMask = ch.additive && !bassDrum ? ~0 : 0;
  run.scale = bassDrum ? 2 : 1;
  if (mod.envelopeRuns || car.envelopeRuns || run.modBase + EnvelopeLevel(mod.envelope) < PowerSilent ||
      run.carBase + EnvelopeLevel(car.envelope) < PowerSilent) {
    return true;
  }
  // Silent throughout: every output is 0, or -1 in a sine's negative half.
  // Only the signs are worked out.
  const bool modSine = mod.waveOffset == 0, carSine = car.waveOffset == 0;
  if (!modSine && !carSine) {
    mod.phase = (mod.phase + static_cast<std::uint32_t>(n) * mod.phaseStep) & PhaseMask;
    car.phase = (car.phase + static_cast<std::uint32_t>(n) * car.phaseStep) & PhaseMask;
    mod.previousOutput = n == 1 ? mod.output : 0;
    mod.output = 0;
    return false;
  }
  const std::int32_t modSign = modSine ? -1 : 0, carSign = carSine ? -1 : 0;
  std::uint32_t modPhase = mod.phase, carPhase = car.phase;
  std::int32_t out0 = mod.previousOutput, out1 = mod.output;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t feedback = ((out1 + out0) >> run.feedbackShift) & run.feedbackMask;
    const std::int32_t m = ((modPhase >> 9) + static_cast<std::uint32_t>(feedback)) & 0x200 ? modSign : 0;
    out0 = out1;
    out1 = m;
    const std::int32_t c = ((carPhase >> 9) + static_cast<std::uint32_t>(m & run.modulationMask)) & 0x200 ? carSign : 0;
    mix[i] += c * run.scale + (m & run.heardMask);
    modPhase += mod.phaseStep;
    carPhase += car.phaseStep;
  }
  mod.phase = modPhase & PhaseMask;
  car.phase = carPhase & PhaseMask;
  mod.output = out1;
  mod.previousOutput = out0;
  return false;
}

// `Voices` voices for n samples, added to the mix. The block goes in
// stretches over which no envelope moves; at the start of each the
// envelopes that are due take their step.
template <int Voices>
void Ym3812::RunVoices(const VoiceRun* runs, std::uint32_t counter, std::size_t n, std::int32_t* mix) {
  // The phases run on in 32 bits here; the low 19 are the chip's.
  std::uint32_t modPhase[Voices], carPhase[Voices], modStep[Voices], carStep[Voices];
  std::uint32_t modWave[Voices], carWave[Voices], modLevel[Voices], carLevel[Voices];
  std::int32_t out0[Voices], out1[Voices];
  int feedbackShift[Voices];
  std::int32_t feedbackMask[Voices], modulationMask[Voices], heardMask[Voices], scale[Voices];
  bool envelopes = false;
  for (int v = 0; v < Voices; ++v) {
    const VoiceRun& r = runs[v];
    modPhase[v] = r.mod->phase;
    carPhase[v] = r.car->phase;
    modStep[v] = r.mod->phaseStep;
    carStep[v] = r.car->phaseStep;
    modWave[v] = r.mod->waveOffset;
    carWave[v] = r.car->waveOffset;
    out1[v] = r.mod->output;
    out0[v] = r.mod->previousOutput;
    feedbackShift[v] = r.feedbackShift;
    feedbackMask[v] = r.feedbackMask;
    modulationMask[v] = r.modulationMask;
    heardMask[v] = r.heardMask;
    scale[v] = r.scale;
    envelopes = envelopes || r.mod->envelopeRuns || r.car->envelopeRuns;
  }
  std::size_t i = 0;
  while (i < n) {
    std::size_t end = n;
    if (envelopes) {
      for (int v = 0; v < Voices; ++v) {
        for (Op* op : {runs[v].mod, runs[v].car}) {
          if (EnvelopeDue(*op, counter, i, n) == i) StepEnvelope(*op, counter + static_cast<std::uint32_t>(i), i);
          end = std::min(end, EnvelopeDue(*op, counter, i + 1, n));
        }
      }
    }
    for (int v = 0; v < Voices; ++v) {
      modLevel[v] = OutputLevel(runs[v].modBase, runs[v].mod->envelope);
      carLevel[v] = OutputLevel(runs[v].carBase, runs[v].car->envelope);
    }
    for (; i < end; ++i) {
      std::int32_t sum = 0;
      for (int v = 0; v < Voices; ++v) {
        const std::int32_t feedback = ((out1[v] + out0[v]) >> feedbackShift[v]) & feedbackMask[v];
        const std::int32_t m =
            OperatorOutput((modPhase[v] >> 9) + static_cast<std::uint32_t>(feedback), modWave[v], modLevel[v]);
        out0[v] = out1[v];
        out1[v] = m;
        const std::int32_t c = OperatorOutput((carPhase[v] >> 9) + static_cast<std::uint32_t>(m & modulationMask[v]),
                                              carWave[v], carLevel[v]);
        sum += c * scale[v] + (m & heardMask[v]);
        modPhase[v] += modStep[v];
        carPhase[v] += carStep[v];
      }
      mix[i] += sum;
    }
  }
  for (int v = 0; v < Voices; ++v) {
    runs[v].mod->phase = modPhase[v] & PhaseMask;
    runs[v].car->phase = carPhase[v] & PhaseMask;
    runs[v].mod->output = out1[v];
    runs[v].mod->previousOutput = out0[v];
  }
}

// The metallic ring of the hi-hat and the cymbal: phase bits of the
// hi-hat's oscillator (p13) and the cymbal's (p17), one against the other.
inline bool Ring(std::uint32_t p13, std::uint32_t p17) {
  return (Bit(p13, 2) != Bit(p13, 7)) || (Bit(p13, 3) != Bit(p17, 5)) || (Bit(p17, 5) != Bit(p17, 3));
}

// The rhythm section's hi-hat, tom, snare and cymbal (operators 13, 14, 16
// and 17), heard at twice a voice's level. The metallic sounds come from
// phase bits of the hi-hat's oscillator (operator 13, channel 7's
// frequency) and the cymbal's (operator 17, channel 8's), one against the
// other, and the noise; the tom is a plain operator.
void Ym3812::RunMetallicDrums(std::uint32_t counter, const std::uint8_t* noise, std::size_t n, std::int32_t* mix) {
  Op* const drums[4] = {&ops_[13], &ops_[14], &ops_[16], &ops_[17]};
  enum { HiHat, Tom, Snare, Cymbal };
  std::uint32_t base[4], level[4], wave[4], phase[4], step[4];
  bool envelopes = false;
  for (int d = 0; d < 4; ++d) {
    base[d] = LevelBase(*drums[d]);
    wave[d] = drums[d]->waveOffset;
    phase[d] = drums[d]->phase;
    step[d] = drums[d]->phaseStep;
    envelopes = envelopes || drums[d]->envelopeRuns;
  }
  // In stretches over which no envelope moves, as for the voices.
  std::size_t i = 0;
  while (i < n) {
    std::size_t end = n;
    if (envelopes) {
      for (Op* op : drums) {
        if (EnvelopeDue(*op, counter, i, n) == i) StepEnvelope(*op, counter + static_cast<std::uint32_t>(i), i);
        end = std::min(end, EnvelopeDue(*op, counter, i + 1, n));
      }
    }
    for (int d = 0; d < 4; ++d) level[d] = OutputLevel(base[d], drums[d]->envelope);
    for (; i < end; ++i) {
      // The chip works the hi-hat's operator out before the cymbal's: the
      // hi-hat sees the cymbal oscillator's bits of the sample before, the
      // cymbal those of its own sample.
      const std::uint32_t p13 = (phase[HiHat] >> 9) & 1023, p17 = (phase[Cymbal] >> 9) & 1023;
      const std::uint32_t p17before = ((phase[Cymbal] - step[Cymbal]) >> 9) & 1023;
      const bool ring = Ring(p13, p17), ringBefore = Ring(p13, p17before);
      const bool bit = noise[i] != 0;
      const std::uint32_t hhIndex = (ringBefore ? 0x200u : 0u) | ((ringBefore ^ bit) ? 0xD0u : 0x34u);
      const std::uint32_t sdIndex = (Bit(p13, 8) ? 0x200u : 0u) | ((Bit(p13, 8) ^ bit) ? 0x100u : 0u);
      const std::uint32_t tcIndex = (ring ? 0x200u : 0u) | 0x80u;
      const std::int32_t sum =
          OperatorOutput(hhIndex, wave[HiHat], level[HiHat]) + OperatorOutput(phase[Tom] >> 9, wave[Tom], level[Tom]) +
          OperatorOutput(sdIndex, wave[Snare], level[Snare]) + OperatorOutput(tcIndex, wave[Cymbal], level[Cymbal]);
      mix[i] += 2 * sum;
      for (int d = 0; d < 4; ++d) phase[d] += step[d];
    }
  }
  for (int d = 0; d < 4; ++d) drums[d]->phase = phase[d] & PhaseMask;
}

void Ym3812::RenderBlock(std::int32_t* mix, std::size_t n) {
  RunLfos();
  // The envelope clock and the noise generator move on once a sample,
  // before the sample is made.
  const std::uint32_t counter = envelopeCounter_ + EnvelopeCounterAtReset;
  blockStart_ = sampleCount_;
  for (Op& op : ops_)
    op.heldFor = op.movesFrom > blockStart_ ? static_cast<std::uint32_t>(op.movesFrom - blockStart_) : 0;
  envelopeCounter_ += static_cast<std::uint32_t>(n);
  std::uint8_t noise[BlockSamples];
  for (std::size_t i = 0; i < n; ++i) {
    noise_ = ((noise_ << 1) | (((noise_ >> 22) ^ (noise_ >> 17)) & 1)) & 0x7FFFFF;
    noise[i] = static_cast<std::uint8_t>(noise_ & 1);
  }
  std::fill(mix, mix + n, 0);
  // The voices that sound, three at a time.
  VoiceRun runs[ChannelCount];
  int sounding = 0;
  const int melodic = rhythm_ ? 6 : 9;
  for (int c = 0; c < melodic; ++c) sounding += PrepareVoice(c, false, n, runs[sounding], mix);
  if (rhythm_) sounding += PrepareVoice(6, true, n, runs[sounding], mix);
  int v = 0;
  for (; v + 3 <= sounding; v += 3) RunVoices<3>(runs + v, counter, n, mix);
  if (sounding - v == 2) RunVoices<2>(runs + v, counter, n, mix);
  if (sounding - v == 1) RunVoices<1>(runs + v, counter, n, mix);
  if (rhythm_) RunMetallicDrums(counter, noise, n, mix);
}

void Ym3812::TickTimers() {
  if (csmKey_) {
    // The composite-sine mode's key-on lasts one sample.
    csmKey_ = false;
    keysPending_ = true;
  }
  if (timers_.Tick(sampleCount_) && csm_ && !rhythm_) {
    // Composite-sine mode: timer 1 keys every voice on, for one sample.
    csmKey_ = true;
    keysPending_ = true;
  }
}

void Ym3812::Generate(std::int16_t* out, std::size_t count) {
  static_assert(BlockSamples == TremoloStepSamples && VibratoStepSamples % BlockSamples == 0,
                "a block ends where the LFOs step");
  std::int32_t mix[BlockSamples];
  while (count > 0) {
    // Up to the LFOs' next step; one sample at a time while the timer may
    // key the voices (composite-sine mode).
    if (keysPending_) SampleKeys();
    const bool csmTiming = csm_ || csmKey_;
    const bool rhythmKeys = rhythmKeysWritten_;
    std::size_t n = BlockSamples - static_cast<std::size_t>(sampleCount_ % BlockSamples);
    n = csmTiming || rhythmKeys ? 1 : std::min(n, count);
    RenderBlock(mix, n);
    if (csmTiming) {
      TickTimers();
    } else {
      timers_.Advance(sampleCount_, sampleCount_ + n);
    }
    sampleCount_ += n;
    if (rhythmKeys) {
      for (Op& op : ops_) op.rhythmKey = op.rhythmKeyWritten;
      rhythmKeysWritten_ = false;
      keysPending_ = true;
    }
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(mix[i], -32768, 32767));
    out += n;
    count -= n;
  }
}

}  // namespace opl2
