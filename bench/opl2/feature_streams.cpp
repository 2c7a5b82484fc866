// Writes short VGM streams, each playing one feature of the chip on its
// own, into a folder: for listening to the synthesiser feature by feature
// and for measuring it against other renderings of the same streams.
//
//   feature_streams OUT_DIR
//
// Every stream starts from the chip's reset state (as a player starts
// one), so the LFOs and the noise run from their starting points; times
// are in 44,100 Hz VGM samples.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/vgm.h"
#include "platform/opl2/ym3812.h"

namespace {

class Stream {
 public:
  void W(int reg, int value) { builder_.Write(at_, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)); }
  void Wait(std::uint64_t samples) { at_ += samples; }
  void WaitMs(int ms) { Wait(static_cast<std::uint64_t>(ms) * formats::VgmSampleRate / 1000); }
  // Operator registers 20h, 40h, 60h, 80h, E0h.
  void Op(int op, int r20, int r40, int r60, int r80, int rE0 = 0) {
    const int o = opl2::OffsetOfOperator(op);
    W(0x20 + o, r20);
    W(0x40 + o, r40);
    W(0x60 + o, r60);
    W(0x80 + o, r80);
    W(0xE0 + o, rE0);
  }
  // A channel whose carrier alone is heard: the modulator silent, the
  // connection additive.
  void CarrierOnly(int channel, int r20, int r40, int r60, int r80, int rE0 = 0) {
    Op(opl2::ModulatorOf(channel), 0x00, 0x3F, 0x00, 0x0F);
    Op(opl2::CarrierOf(channel), r20, r40, r60, r80, rE0);
    W(0xC0 + channel, 0x01);
  }
  void Frequency(int channel, int fnum, int block, bool key) {
    W(0xA0 + channel, fnum & 0xFF);
    W(0xB0 + channel, (key ? 0x20 : 0) | block << 2 | fnum >> 8);
  }
  // Key on for `onMs`, then key off for `offMs`.
  void Note(int channel, int fnum, int block, int onMs, int offMs) {
    Frequency(channel, fnum, block, true);
    WaitMs(onMs);
    Frequency(channel, fnum, block, false);
    WaitMs(offMs);
  }
  std::vector<std::uint8_t> Finish() { return builder_.Finish(at_ + formats::VgmSampleRate / 10); }

 private:
  formats::VgmBuilder builder_;
  std::uint64_t at_ = 0;
};

// A key-off and a key-on `gap` VGM samples apart, on a note whose
// envelope has decayed far enough to hear whether it starts again.
void KeyTiming(Stream& s) {
  s.W(0x01, 0x20);
  s.CarrierOnly(0, 0x21, 0x00, 0xC3, 0xF6);
  s.Frequency(0, 580, 4, true);
  for (const int gap : {0, 1, 2, 3, 5, 0, 1, 40, 0, 2}) {
    s.WaitMs(350);
    s.Frequency(0, 580, 4, false);
    s.Wait(static_cast<std::uint64_t>(gap));
    s.Frequency(0, 580, 4, true);
  }
  s.WaitMs(350);
}

// The same with the fastest attack, where a restart jumps to full level.
void KeyTimingFastAttack(Stream& s) {
  s.W(0x01, 0x20);
  s.CarrierOnly(0, 0x21, 0x00, 0xF4, 0xF6);
  s.Frequency(0, 580, 4, true);
  for (const int gap : {0, 1, 0, 2, 0, 4, 1}) {
    s.WaitMs(300);
    s.Frequency(0, 580, 4, false);
    s.Wait(static_cast<std::uint64_t>(gap));
    s.Frequency(0, 580, 4, true);
  }
  s.WaitMs(300);
}

// Rates 0, 1, 14 and 15 of one envelope stage, without and with key
// scaling, on a high note (block 6, F-number bit 9 set) where the key
// scaling adds 13 to the rate.
enum class Stage { Attack, Decay, Release };
void Rates(Stream& s, Stage stage) {
  s.W(0x01, 0x20);
  for (const bool ksr : {false, true}) {
    for (const int rate : {0, 1, 14, 15}) {
      const int r20 = 0x21 | (ksr ? 0x10 : 0);
      switch (stage) {
        case Stage::Attack: s.CarrierOnly(0, r20, 0x00, rate << 4, 0x0F); break;
        case Stage::Decay: s.CarrierOnly(0, r20, 0x00, 0xF0 | rate, 0xF8); break;
        case Stage::Release: s.CarrierOnly(0, r20, 0x00, 0xF0, rate); break;
      }
      if (stage == Stage::Release) {
        s.Note(0, 540, 6, 150, 700);
        // Release rate 0 holds; the next note's key-on starts from there.
        s.CarrierOnly(0, r20, 0x3F, 0xFF, 0x0F);
        s.Note(0, 540, 6, 10, 60);
      } else {
        s.Note(0, 540, 6, 700, 150);
      }
    }
  }
}
void AttackRates(Stream& s) { Rates(s, Stage::Attack); }
void DecayRates(Stream& s) { Rates(s, Stage::Decay); }
void ReleaseRates(Stream& s) { Rates(s, Stage::Release); }

// Sustain levels 0, 4 and 15, with decay rates 0 and 6, in both envelope
// types.
void SustainLevels(Stream& s) {
  s.W(0x01, 0x20);
  for (const bool sustained : {true, false}) {
    for (const int sl : {0, 4, 15}) {
      for (const int dr : {0, 6}) {
        s.CarrierOnly(0, 0x01 | (sustained ? 0x20 : 0), 0x00, 0xE0 | dr, sl << 4 | 0x05);
        s.Note(0, 450, 5, 600, 300);
      }
    }
  }
}

// Total level 0..63 on the carrier, then on a modulator driving it.
void TotalLevel(Stream& s) {
  s.W(0x01, 0x20);
  for (const int tl : {0, 4, 12, 24, 40, 63}) {
    s.CarrierOnly(0, 0x21, tl, 0xF0, 0x0F);
    s.Note(0, 500, 4, 250, 50);
  }
  s.W(0xC0, 0x00);
  for (const int tl : {0, 8, 16, 32, 63}) {
    s.Op(0, 0x21, tl, 0xF0, 0x0F);
    s.Op(3, 0x21, 0x00, 0xF0, 0x0F);
    s.Note(0, 500, 4, 250, 50);
  }
}

// The four key-scale levels over the octaves.
void KeyScaleLevel(Stream& s) {
  s.W(0x01, 0x20);
  for (const int ksl : {0, 1, 2, 3}) {
    s.CarrierOnly(0, 0x21, ksl << 6, 0xF0, 0x0F);
    for (const int block : {1, 3, 5, 7}) {
      for (const int fnum : {300, 700}) s.Note(0, fnum, block, 120, 20);
    }
  }
}

// Every waveform on the carrier and the modulator, in one connection.
void Waveforms(Stream& s, bool additive) {
  s.W(0x01, 0x20);
  s.W(0xC0, additive ? 0x01 : 0x00);
  for (int mw = 0; mw < 4; ++mw) {
    for (int cw = 0; cw < 4; ++cw) {
      s.Op(0, 0x21, additive ? 0x08 : 0x10, 0xF0, 0x0F, mw);
      s.Op(3, 0x21, 0x00, 0xF0, 0x0F, cw);
      s.Note(0, 450, 4, 180, 30);
    }
  }
}
void WaveformsFm(Stream& s) { Waveforms(s, false); }
void WaveformsAdditive(Stream& s) { Waveforms(s, true); }

// The waveform-select enable: an absolute sine and a half sine chosen,
// the enable cleared (sines), a quarter wave written without it, the
// enable set again (the quarter wave is heard).
void WaveformSelect(Stream& s) {
  s.W(0x01, 0x20);
  s.W(0xC0, 0x00);
  s.Op(0, 0x21, 0x10, 0xF0, 0x0F, 1);
  s.Op(3, 0x21, 0x00, 0xF0, 0x0F, 2);
  s.Note(0, 450, 4, 250, 30);
  s.W(0x01, 0x00);
  s.Note(0, 450, 4, 250, 30);
  s.W(0xE3, 3);
  s.Note(0, 450, 4, 250, 30);
  s.W(0x01, 0x20);
  s.Note(0, 450, 4, 250, 30);
}

// Feedback 0..7 on a heard modulator (additive connection), then driving
// a carrier.
void Feedback(Stream& s) {
  s.W(0x01, 0x20);
  for (const bool additive : {true, false}) {
    for (int fb = 0; fb < 8; ++fb) {
      s.W(0xC0, fb << 1 | (additive ? 1 : 0));
      s.Op(0, 0x21, additive ? 0x00 : 0x14, 0xF0, 0x0F);
      s.Op(3, 0x21, additive ? 0x3F : 0x00, additive ? 0x00 : 0xF0, 0x0F);
      s.Note(0, 400, 4, 200, 30);
    }
  }
}

// Every multiple, on a carrier alone and on a modulator.
void Multiples(Stream& s) {
  s.W(0x01, 0x20);
  for (int m = 0; m < 16; ++m) {
    s.CarrierOnly(0, 0x20 | m, 0x00, 0xF0, 0x0F);
    s.Note(0, 400, 3, 120, 20);
  }
  s.W(0xC0, 0x00);
  for (int m = 0; m < 16; ++m) {
    s.Op(0, 0x20 | m, 0x18, 0xF0, 0x0F);
    s.Op(3, 0x21, 0x00, 0xF0, 0x0F);
    s.Note(0, 400, 3, 120, 20);
  }
}

// Vibrato from the chip's reset on, shallow then deep, on a low and a high
// F-number; a second voice starts later, on the running LFO.
void Vibrato(Stream& s) {
  s.W(0x01, 0x20);
  s.CarrierOnly(0, 0x61, 0x00, 0xF0, 0x0F);
  s.CarrierOnly(1, 0x61, 0x00, 0xF0, 0x0F);
  for (const int depth : {0x00, 0x40}) {
    s.W(0xBD, depth);
    s.Frequency(0, 900, 4, true);
    s.WaitMs(700);
    s.Frequency(1, 300, 6, true);
    s.WaitMs(700);
    s.Frequency(0, 900, 4, false);
    s.Frequency(1, 300, 6, false);
    s.WaitMs(50);
  }
}

// Tremolo from the chip's reset on, shallow then deep.
void Tremolo(Stream& s) {
  s.W(0x01, 0x20);
  s.CarrierOnly(0, 0xA1, 0x00, 0xF0, 0x0F);
  for (const int depth : {0x00, 0x80}) {
    s.W(0xBD, depth);
    s.Note(0, 500, 4, 1400, 50);
  }
}

// Both LFOs at their deepest, notes struck at odd moments: the LFOs run
// from the reset whatever the keys do.
void LfoPhase(Stream& s) {
  s.W(0x01, 0x20);
  s.W(0xBD, 0xC0);
  s.CarrierOnly(0, 0xE1, 0x00, 0xF0, 0x0F);
  for (const int ms : {97, 230, 411, 150, 333}) {
    s.WaitMs(ms);
    s.Note(0, 700, 4, 260, 40);
  }
}

// The rhythm section: the instruments' usual operator settings and
// frequencies (channel 6 bass drum, 7 hi-hat and snare, 8 tom and cymbal).
void RhythmSetup(Stream& s) {
  s.W(0x01, 0x20);
  s.Op(12, 0x01, 0x00, 0xF8, 0x46);  // bass drum modulator
  s.Op(15, 0x01, 0x00, 0xF6, 0x46);  // bass drum carrier
  s.W(0xC6, 0x08);
  s.Op(13, 0x01, 0x00, 0xF7, 0x57);  // hi-hat
  s.Op(16, 0x01, 0x00, 0xF7, 0x57);  // snare
  s.Op(14, 0x05, 0x00, 0xF6, 0x56);  // tom
  s.Op(17, 0x01, 0x00, 0xF7, 0x57);  // cymbal
  s.Frequency(6, 0x150, 2, false);
  s.Frequency(7, 0x1C0, 3, false);
  s.Frequency(8, 0x1A0, 4, false);
  s.W(0xBD, 0x20);
}
// One instrument (its bit in BDh) struck eight times.
void RhythmAlone(Stream& s, int bit) {
  RhythmSetup(s);
  for (int i = 0; i < 8; ++i) {
    s.W(0xBD, 0x20 | bit);
    s.WaitMs(150);
    s.W(0xBD, 0x20);
    s.WaitMs(100);
  }
}
void BassDrum(Stream& s) { RhythmAlone(s, 0x10); }
void Snare(Stream& s) { RhythmAlone(s, 0x08); }
void Tom(Stream& s) { RhythmAlone(s, 0x04); }
void Cymbal(Stream& s) { RhythmAlone(s, 0x02); }
void HiHat(Stream& s) { RhythmAlone(s, 0x01); }

// All five in a pattern.
void RhythmTogether(Stream& s) {
  RhythmSetup(s);
  const int pattern[] = {0x11, 0x01, 0x09, 0x01, 0x13, 0x05, 0x0D, 0x03, 0x1F, 0x01, 0x0B, 0x05};
  for (const int bits : pattern) {
    s.W(0xBD, 0x20 | bits);
    s.WaitMs(110);
    s.W(0xBD, 0x20);
    s.WaitMs(60);
  }
}

// The rhythm keys: released and struck again in one sample and a few
// samples apart, the channel key of a rhythm channel beside its rhythm
// bit, and the rhythm mode itself switched while keyed.
void RhythmKeys(Stream& s) {
  RhythmSetup(s);
  for (const int gap : {0, 1, 3, 0, 2}) {
    s.W(0xBD, 0x3F);
    s.WaitMs(200);
    s.W(0xBD, 0x20);
    s.Wait(static_cast<std::uint64_t>(gap));
  }
  s.W(0xBD, 0x3F);
  s.WaitMs(200);
  // The bass drum's channel key on top of its rhythm bit, then alone.
  s.Frequency(6, 0x150, 2, true);
  s.WaitMs(150);
  s.W(0xBD, 0x2F);
  s.WaitMs(150);
  s.Frequency(6, 0x150, 2, false);
  s.WaitMs(150);
  // Rhythm mode off with the bits set, and on again.
  s.W(0xBD, 0x3F);
  s.WaitMs(150);
  s.W(0xBD, 0x1F);
  s.WaitMs(200);
  s.W(0xBD, 0x3F);
  s.WaitMs(200);
  s.W(0xBD, 0x00);
  s.WaitMs(200);
}

// Note select: which F-number bit makes the key-scale number's low bit,
// heard through key-scaled decay.
void NoteSelect(Stream& s) {
  s.W(0x01, 0x20);
  s.CarrierOnly(0, 0x11, 0x00, 0xF6, 0xF6);
  for (const int ns : {0x00, 0x40}) {
    s.W(0x08, ns);
    for (const int fnum : {0x0FF, 0x180, 0x200, 0x2FF}) s.Note(0, fnum, 4, 400, 50);
  }
}

// Composite-sine mode: timer 1 keys every voice on at its period.
void Csm(Stream& s) {
  s.W(0x01, 0x20);
  for (int c = 0; c < 3; ++c) {
    s.CarrierOnly(c, 0x01, 0x00, 0xF4, 0x46);
    s.Frequency(c, 300 + 150 * c, 4, false);
  }
  s.W(0x08, 0x80);
  s.W(0x02, 0x00);  // 256 x 80 us: about 49 keys a second
  s.W(0x04, 0x01);
  s.WaitMs(1500);
  s.W(0x02, 0x80);
  s.W(0x04, 0x01);
  s.WaitMs(1000);
  s.W(0x08, 0x00);
  s.WaitMs(300);
}

// Pitch over the blocks and F-numbers.
void Pitch(Stream& s) {
  s.W(0x01, 0x20);
  s.CarrierOnly(0, 0x21, 0x00, 0xF0, 0x0F);
  for (int block = 0; block < 8; ++block) {
    for (const int fnum : {200, 577, 1000}) s.Note(0, fnum, block, 90, 10);
  }
}

// Nine voices at once, each with its own sound.
void NineVoices(Stream& s) {
  s.W(0x01, 0x20);
  s.W(0xBD, 0xC0);
  for (int c = 0; c < 9; ++c) {
    s.Op(opl2::ModulatorOf(c), 0x21 + (c % 3) + (c & 1 ? 0x40 : 0), 0x10 + c, 0xF3 - (c % 4), 0x34, c % 4);
    s.Op(opl2::CarrierOf(c), 0x21 + (c & 2 ? 0x80 : 0), 0x04, 0xE2, 0x25, (c + 1) % 4);
    s.W(0xC0 + c, (c % 8) << 1 | (c == 4 ? 1 : 0));
  }
  for (int round = 0; round < 6; ++round) {
    for (int c = 0; c < 9; ++c) s.Frequency(c, 300 + 60 * c + 13 * round, 3 + c % 3, true);
    s.WaitMs(350);
    for (int c = 0; c < 9; ++c) s.Frequency(c, 300 + 60 * c + 13 * round, 3 + c % 3, false);
    s.WaitMs(100);
  }
}

// A minute of all nine voices sounding at once, each with feedback, every
// waveform, vibrato and tremolo on some, a new note on each every 125 ms
// to 250 ms: the densest a song can make the chip, for timing renderers
// and for checking that nothing drifts over a long stream.
void NineVoicesDense(Stream& s) {
  s.W(0x01, 0x20);
  s.W(0xBD, 0xC0);
  for (int c = 0; c < 9; ++c) {
    s.Op(opl2::ModulatorOf(c), 0x01 + c % 4 + (c % 3 == 0 ? 0xC0 : 0x20), 0x12 + c, 0xF4 - (c % 3), 0x43, c % 4);
    s.Op(opl2::CarrierOf(c), 0x21 + (c % 2 ? 0x80 : 0), 0x02, 0xD3, 0x34, (c + 2) % 4);
    s.W(0xC0 + c, (1 + c % 7) << 1 | (c % 4 == 3 ? 1 : 0));
  }
  for (int step = 0; step < 480; ++step) {
    for (int c = 0; c < 9; ++c) {
      if ((step + c) % (1 + c % 2) != 0) continue;
      const int fnum = 340 + 37 * ((step * (c + 3)) % 13) + 11 * c;
      s.Frequency(c, fnum, 2 + (c + step / 16) % 4, false);
      s.Wait(2);
      s.Frequency(c, fnum, 2 + (c + step / 16) % 4, true);
    }
    s.WaitMs(125);
  }
}

struct Feature {
  const char* name;
  std::function<void(Stream&)> play;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: feature_streams OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const Feature features[] = {
      {"key_timing", KeyTiming},
      {"key_timing_fast_attack", KeyTimingFastAttack},
      {"attack_rates", AttackRates},
      {"decay_rates", DecayRates},
      {"release_rates", ReleaseRates},
      {"sustain_levels", SustainLevels},
      {"total_level", TotalLevel},
      {"key_scale_level", KeyScaleLevel},
      {"waveforms_fm", WaveformsFm},
      {"waveforms_additive", WaveformsAdditive},
      {"waveform_select", WaveformSelect},
      {"feedback", Feedback},
      {"multiples", Multiples},
      {"vibrato", Vibrato},
      {"tremolo", Tremolo},
      {"lfo_phase", LfoPhase},
      {"rhythm_bass_drum", BassDrum},
      {"rhythm_snare", Snare},
      {"rhythm_tom", Tom},
      {"rhythm_cymbal", Cymbal},
      {"rhythm_hi_hat", HiHat},
      {"rhythm_together", RhythmTogether},
      {"rhythm_keys", RhythmKeys},
      {"note_select", NoteSelect},
      {"csm", Csm},
      {"pitch", Pitch},
      {"nine_voices", NineVoices},
      {"nine_voices_dense", NineVoicesDense},
  };
  for (const Feature& f : features) {
    Stream s;
    f.play(s);
    const std::vector<std::uint8_t> bytes = s.Finish();
    const std::filesystem::path path = dir / (std::string(f.name) + ".vgm");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
      return 1;
    }
    std::printf("%s\n", path.string().c_str());
  }
  return 0;
}
