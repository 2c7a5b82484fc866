// The synthesiser's output for a fixed, busy register stream, against
// fingerprints of what it rendered when its sound was last checked by
// ear and by the tests of its documented behaviour. Any change to the
// output, however small, shows here: work on the synthesiser's speed must
// leave every sample as it was; a deliberate change to the sound updates
// the fingerprints below, with the reason in its commit.
//
// The stream is made by a seeded generator, tick by tick as a player
// would write it, with writes at odd samples inside the ticks, and runs
// through every part of the chip: all four waveforms (and the select bit
// going off and on), feedback 0..7, both connections, every multiple,
// key scaling of level and rate, note select, sustained and percussive
// envelopes with every rate, key-on during release, both depths of both
// LFOs, rhythm mode with all five instruments, the composite-sine mode
// keyed by timer 1, then any register with any value, and at the end the
// engine's reset.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/platform/opl2/chip_helpers.h"

namespace {

using namespace opl2test;

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }

 private:
  std::uint32_t state_;
};

struct TimedWrite {
  std::uint32_t sample;
  std::uint8_t reg, value;
};

constexpr std::uint32_t TickSamples = 994;  // 50 Hz
constexpr int MelodicTicks = 300, RhythmTicks = 150, CsmTicks = 100, FuzzTicks = 250, ResetTicks = 50;
constexpr int TotalTicks = MelodicTicks + RhythmTicks + CsmTicks + FuzzTicks + ResetTicks;

// The stream's writer: the generator and the writes so far, and the
// sample the next write lands on. Where one write takes two random numbers
// they are drawn value first, as the stream has always been made.
class StreamMaker {
 public:
  std::vector<TimedWrite> Make() {
    Setup();
    for (int tick = 0; tick < TotalTicks; ++tick) {
      tickStart_ = static_cast<std::uint32_t>(tick) * TickSamples;
      at_ = tickStart_;
      if (tick < MelodicTicks + RhythmTicks) {
        MelodicTick(tick);
        if (tick >= MelodicTicks) DrumTick(tick);
      } else if (tick < MelodicTicks + RhythmTicks + CsmTicks) {
        CompositeSineTick(tick - MelodicTicks - RhythmTicks);
      } else if (tick < TotalTicks - ResetTicks) {
        AnyWritesTick();
      } else if (tick == TotalTicks - ResetTicks) {
        for (int r = 1; r <= 0xFF; ++r) Put(r, r >= 0x40 && r <= 0x5F ? 0x3F : 0x00);
        Put(0x01, 0x20);
      }
    }
    return std::move(w_);
  }

 private:
  void Put(int reg, int value) {
    w_.push_back(TimedWrite{at_, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)});
  }
  void Op(int base, int oper, int value) { Put(base + opl2::OffsetOfOperator(oper), value); }
  void Note(int channel, bool key) {
    const int fnum = 100 + g_.Below(924);
    Put(0xA0 + channel, fnum & 0xFF);
    Put(0xB0 + channel, (key ? 0x20 : 0) | g_.Below(8) << 2 | fnum >> 8);
  }
  // Most writes of a tick share its first sample; some come later in it.
  void MoveOn() {
    if (g_.OneIn(6)) at_ = std::max(at_, tickStart_ + static_cast<std::uint32_t>(g_.Below(TickSamples)));
  }

  // Every multiple, key-scale level and rate, waveform, envelope type and
  // LFO choice among the eighteen operators; each channel its own
  // feedback and connection.
  void Setup() {
    Put(0x01, 0x20);
    for (int o = 0; o < 18; ++o) {
      Op(0x20, o, (o & 1 ? 0x80 : 0) | (o & 2 ? 0x40 : 0) | (o % 3 ? 0x20 : 0) | (o & 4 ? 0x10 : 0) | (o % 16));
      Op(0x40, o, (o % 4) << 6 | (opl2::IsCarrier(o) ? o % 8 : 10 + o * 2));
      Op(0x60, o, (15 - o % 16) << 4 | (o * 5 % 16));
      Op(0x80, o, (o * 7 % 16) << 4 | (o * 3 % 16));
      Op(0xE0, o, o % 4);
    }
    for (int c = 0; c < 9; ++c) Put(0xC0 + c, (c % 8) << 1 | (c & 1));
  }

  void MelodicTick(int tick) {
    const int melodic = tick < MelodicTicks ? 9 : 6;
    if (tick % 50 == 0) Put(0xBD, (tick / 50 % 4) << 6 | (tick >= MelodicTicks ? 0x20 : 0));
    if (tick == 120) Put(0x08, 0x40);  // note select
    if (tick == 200) Put(0x08, 0x00);
    if (tick == 230) Put(0x01, 0x00);  // every operator a sine ...
    if (tick == 260) Put(0x01, 0x20);  // ... and back
    for (int c = 0; c < melodic; ++c) {
      MoveOn();
      if (g_.OneIn(7)) {
        Put(0xB0 + c, g_.Below(32));  // key off, then straight on again
        Note(c, true);
      } else if (g_.OneIn(12)) {
        Put(0xB0 + c, g_.Below(32));
      } else if (g_.OneIn(10)) {
        Note(c, true);  // a slide: new pitch, key held
      }
      if (g_.OneIn(30)) {
        static constexpr int bases[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
        const int o = g_.OneIn(2) ? opl2::ModulatorOf(c) : opl2::CarrierOf(c);
        const int value = g_.Below(256);
        Op(bases[g_.Below(5)], o, value);
      }
      if (g_.OneIn(40)) Put(0xC0 + c, g_.Below(256));
    }
  }

  // Drums: channels 6..8 tuned now and then, the five keys in BDh.
  void DrumTick(int tick) {
    if (tick == MelodicTicks) {
      for (int o : {12, 13, 14, 15, 16, 17}) {
        Op(0x20, o, 0x01 | (o == 13 ? 0x20 : 0));
        Op(0x40, o, o * 3 % 12);
        Op(0x60, o, 0xF6 - (o % 3) * 0x11);
        Op(0x80, o, 0x48 + o % 5);
        Op(0xE0, o, o % 4);
      }
      Put(0xC0 + 6, 0x04);
    }
    if (g_.OneIn(20)) Note(6 + g_.Below(3), false);
    MoveOn();
    Put(0xBD, (tick / 50 % 4) << 6 | 0x20 | g_.Below(32));
  }

  // Composite-sine mode: timer 1 keys every voice on each time it wraps, 64
  // counts of 4 samples; its flag reset now and then.
  void CompositeSineTick(int t) {
    if (t == 0) {
      Put(0xBD, 0x00);
      for (int c = 0; c < 9; ++c) Put(0xB0 + c, 0x10 | c % 4);
      Put(0x02, 0xC0);
      Put(0x08, 0x80);
      Put(0x04, 0x01);
    }
    if (t == 60) Put(0x02, 0x20);  // a slower rate from the next wrap
    if (g_.OneIn(4)) Put(0x04, 0x80);
    MoveOn();
    if (g_.OneIn(3)) {
      const int level = g_.Below(64);
      Op(0x40, g_.Below(18), level);
    }
    if (t == CsmTicks - 1) {
      Put(0x04, 0x00);
      Put(0x08, 0x00);
    }
  }

  // Anything at all.
  void AnyWritesTick() {
    const int n = g_.Below(7);
    for (int i = 0; i < n; ++i) {
      MoveOn();
      const int value = g_.Below(256);
      Put(g_.Below(256), value);
    }
    if (g_.OneIn(3)) Note(g_.Below(9), true);
  }

  Generator g_{0x5EED5};
  std::vector<TimedWrite> w_;
  std::uint32_t at_ = 0, tickStart_ = 0;
};

std::vector<TimedWrite> MakeStream() { return StreamMaker().Make(); }

// FNV-1a over 64 bits.
class Fingerprint {
 public:
  void Add(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      hash_ = (hash_ ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    }
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

constexpr std::size_t SegmentSamples = 65536;

// One fingerprint per segment of 65,536 samples: the samples, then the
// envelope, stage and phase of every operator at the segment's end.
// Generate is called in pieces of the sizes `pieces` draws, each also
// cut at every write.
std::vector<std::uint64_t> RenderFingerprints(const std::vector<TimedWrite>& stream, std::uint32_t pieceSeed,
                                              int largestPiece) {
  Ym3812 chip;
  Generator pieces(pieceSeed);
  std::vector<std::uint64_t> prints;
  Fingerprint f;
  std::vector<std::int16_t> buffer(static_cast<std::size_t>(largestPiece));
  const std::uint64_t total = static_cast<std::uint64_t>(TotalTicks) * TickSamples;
  std::size_t next = 0;
  std::uint64_t done = 0;
  while (done < total) {
    while (next < stream.size() && stream[next].sample <= done) {
      chip.Write(stream[next].reg, stream[next].value);
      ++next;
    }
    std::uint64_t n = 1 + static_cast<std::uint64_t>(pieces.Below(largestPiece));
    n = std::min(n, total - done);
    n = std::min(n, SegmentSamples - done % SegmentSamples);
    if (next < stream.size()) n = std::min<std::uint64_t>(n, stream[next].sample - done);
    chip.Generate(buffer.data(), n);
    for (std::uint64_t i = 0; i < n; ++i) f.Add(static_cast<std::uint16_t>(buffer[i]), 2);
    done += n;
    if (done % SegmentSamples == 0 || done == total) {
      for (int o = 0; o < opl2::OperatorCount; ++o) {
        const auto v = chip.Operator(o);
        f.Add(static_cast<std::uint64_t>(v.attenuation), 2);
        f.Add(static_cast<std::uint64_t>(v.stage), 1);
        f.Add(v.phase, 4);
      }
      prints.push_back(f.Value());
      f = Fingerprint{};
    }
  }
  return prints;
}

// What the synthesiser rendered for the stream above.
constexpr std::array<std::uint64_t, 13> Reference = {
    0xB7A80CD52C1A2FEEull, 0x341BE92F99B9D330ull, 0xA0F45D121E97A5FFull, 0x41F12E8500C56EBFull, 0xE3CF8740D8EA92C2ull,
    0xA5C6A77301B2AD16ull, 0x3208CFABEA73476Full, 0x01B743EBC724EB35ull, 0x2B776661D84025BFull, 0xB2BA3884BD62987Cull,
    0x02264795DDFEF84Aull, 0xE6557A853175F2DDull, 0x0BCC840584E4E397ull,
};

std::string Listing(const std::vector<std::uint64_t>& prints) {
  std::string s;
  char line[40];
  for (std::size_t i = 0; i < prints.size(); ++i) {
    std::snprintf(line, sizeof line, "0x%016llXull,%s", static_cast<unsigned long long>(prints[i]),
                  i % 4 == 3 ? "\n" : " ");
    s += line;
  }
  return s;
}

TEST(ChipReference, BusyStreamRendersAsBefore) {
  const auto stream = MakeStream();
  // In small pieces and in large ones: how Generate is called changes nothing.
  const auto small = RenderFingerprints(stream, 1, 37);
  const auto large = RenderFingerprints(stream, 2, 8192);
  EXPECT_EQ(small, large);
  ASSERT_EQ(small.size(), Reference.size());
  const std::vector<std::uint64_t> reference(Reference.begin(), Reference.end());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    EXPECT_EQ(small[i], reference[i]) << "segment " << i << " (from sample " << i * SegmentSamples << ")";
  }
  if (small != reference) ADD_FAILURE() << "rendered now:\n" << Listing(small);
}

// The stream is as rich as it claims: every section makes sound, the last
// one (after the reset) none.
TEST(ChipReference, StreamSoundsInEverySectionAndEndsSilent) {
  const auto stream = MakeStream();
  Ym3812 chip;
  std::size_t next = 0;
  const auto renderTick = [&](int tick) {
    const std::uint32_t start = static_cast<std::uint32_t>(tick) * TickSamples;
    std::vector<std::int16_t> s;
    for (std::uint32_t i = 0; i < TickSamples; ++i) {
      while (next < stream.size() && stream[next].sample <= start + i) {
        chip.Write(stream[next].reg, stream[next].value);
        ++next;
      }
      std::int16_t v;
      chip.Generate(&v, 1);
      s.push_back(v);
    }
    return s;
  };
  double sectionRms[5] = {};
  int sectionTicks[5] = {};
  const int ends[5] = {MelodicTicks, MelodicTicks + RhythmTicks, MelodicTicks + RhythmTicks + CsmTicks,
                       TotalTicks - ResetTicks, TotalTicks};
  bool rhythmSeen = false;
  std::vector<std::int16_t> last;
  for (int tick = 0, section = 0; tick < TotalTicks; ++tick) {
    if (tick == ends[section]) ++section;
    last = renderTick(tick);
    sectionRms[section] += Rms(last);
    ++sectionTicks[section];
    rhythmSeen |= (chip.Register(0xBD) & 0x3F) > 0x20;
  }
  for (int s = 0; s < 4; ++s) {
    std::printf("reference stream: section %d, mean RMS %.0f\n", s, sectionRms[s] / sectionTicks[s]);
    EXPECT_GT(sectionRms[s] / sectionTicks[s], 200) << "section " << s;
  }
  EXPECT_TRUE(rhythmSeen);
  const auto [lo, hi] = std::minmax_element(last.begin(), last.end());
  EXPECT_EQ(*lo, *hi);
}

}  // namespace
