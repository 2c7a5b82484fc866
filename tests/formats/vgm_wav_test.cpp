// VGM and WAV formats, the card's output stage, the resampler, and
// oplrender's rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "formats/vgm.h"
#include "formats/vgm_reader.h"
#include "platform/live_resampler.h"
#include "platform/output_stage.h"
#include "tests/platform/opl2/chip_helpers.h"
#include "tools/audio/resampler.h"
#include "tools/oplrender/render.h"
#include "tools/oplrender/spectrogram.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace opl2test;

std::uint32_t Le32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}

// A short tune: one voice, three notes.
std::vector<std::uint8_t> TuneVgm(std::uint64_t* total = nullptr) {
  formats::VgmBuilder b;
  const std::uint8_t setup[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0x00},
                                   {0x63, 0xF4}, {0x80, 0x44}, {0x83, 0x44}, {0xC0, 0x01}};
  for (const auto& w : setup) b.Write(0, w[0], w[1]);
  const int notes[] = {577, 647, 514};
  std::uint64_t t = 100;
  for (int f : notes) {
    b.Write(t, 0xA0, static_cast<std::uint8_t>(f & 0xFF));
    b.Write(t, 0xB0, static_cast<std::uint8_t>(0x20 | (4 << 2) | (f >> 8)));
    t += 735 * 10;  // 10 frames of 60 Hz: a 62h command each
    b.Write(t, 0xB0, static_cast<std::uint8_t>((4 << 2) | (f >> 8)));
    t += 13;  // a short wait: 7xh
  }
  if (total) *total = t + 100000;  // a long tail: several 61h commands
  return b.Finish(t + 100000);
}

TEST(Vgm, HeaderFieldsAndRoundTrip) {
  std::uint64_t total = 0;
  const auto file = TuneVgm(&total);
  ASSERT_GE(file.size(), 0x80u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "Vgm ");
  EXPECT_EQ(Le32(file, 0x04), file.size() - 4);  // end-of-file offset
  EXPECT_EQ(Le32(file, 0x08), 0x151u);           // version 1.51
  EXPECT_EQ(Le32(file, 0x18), total);            // total samples
  EXPECT_EQ(Le32(file, 0x1C), 0u);               // no loop
  EXPECT_EQ(Le32(file, 0x34) + 0x34, 0x80u);     // data right after the header
  EXPECT_EQ(Le32(file, 0x50), 3579545u);         // YM3812 clock
  EXPECT_EQ(file.back(), 0x66);                  // end of data

  formats::VgmStream s;
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(file, s, error)) << error;
  EXPECT_EQ(s.clock, 3579545u);
  EXPECT_EQ(s.streamSamples, total);
  EXPECT_EQ(s.headerSamples, total);
  ASSERT_EQ(s.writes.size(), 9u + 9u);
  EXPECT_EQ(s.writes[9].sample, 100u);
  EXPECT_EQ(s.writes[11].sample, 100u + 7350);
  EXPECT_EQ(s.writes[12].sample, 100u + 7350 + 13);
  EXPECT_EQ(s.writes[12].reg, 0xA0);
  EXPECT_EQ(s.writes[12].value, 647 & 0xFF);
}

// The file as oplrender reads it: from a file, as it goes.
bool Scan(const std::vector<std::uint8_t>& file, formats::VgmInfo& info, std::string& error) {
  const int fd = ::memfd_create("vgm", MFD_CLOEXEC);
  if (fd < 0 || (!file.empty() && ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))) {
    error = "cannot make a memory file";
    return false;
  }
  ::lseek(fd, 0, SEEK_SET);
  formats::VgmFile source;
  return source.Adopt(fd, error) && formats::ScanVgm(source, nullptr, info, error);
}

TEST(Vgm, GzipCompressedFilesReadTheSame) {
  const auto plain = TuneVgm();
  formats::VgmStream a, b;
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(plain, a, error));
  ASSERT_TRUE(formats::ParseVgm(formats::GzipCompress(plain), b, error)) << error;
  ASSERT_EQ(a.writes.size(), b.writes.size());
  EXPECT_EQ(a.streamSamples, b.streamSamples);
  // Two members one after the other (as cat joins them) are one file.
  const std::size_t half = plain.size() / 2;
  auto joined = formats::GzipCompress(
      std::vector<std::uint8_t>(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(half)));
  const auto second =
      formats::GzipCompress(std::vector<std::uint8_t>(plain.begin() + static_cast<std::ptrdiff_t>(half), plain.end()));
  joined.insert(joined.end(), second.begin(), second.end());
  formats::VgmStream c;
  ASSERT_TRUE(formats::ParseVgm(joined, c, error)) << error;
  ASSERT_EQ(c.writes.size(), a.writes.size());
  EXPECT_EQ(c.streamSamples, a.streamSamples);
  formats::VgmInfo info;
  ASSERT_TRUE(Scan(joined, info, error)) << error;
  EXPECT_EQ(info.writes, a.writes.size());
  EXPECT_EQ(info.streamSamples, a.streamSamples);
}

TEST(Vgm, DamagedFilesAreRefusedWithAReason) {
  const auto good = TuneVgm();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* reason;
  };
  auto cut = good;
  cut.resize(good.size() - 1);  // no end-of-data command
  auto halfCommand = good;
  halfCommand.resize(0x80 + 2);  // a 5Ah write cut after its register
  auto noChip = good;
  noChip[0x50] = noChip[0x51] = noChip[0x52] = noChip[0x53] = 0;
  // A clock no YM3812 runs at: once rendered, at 300 times the work.
  auto fastClock = good;
  fastClock[0x50] = fastClock[0x51] = fastClock[0x52] = 0xFF;
  fastClock[0x53] = 0x3F;
  auto slowClock = good;
  slowClock[0x50] = 0x3F;
  slowClock[0x51] = 0x42;
  slowClock[0x52] = 0x0F;
  slowClock[0x53] = 0;  // 999,999 Hz
  auto badCommand = good;
  badCommand[0x80] = 0x01;
  auto gz = formats::GzipCompress(good);
  gz.resize(gz.size() / 2);
  // A whole file in the first member, a second member cut short.
  auto secondCut = formats::GzipCompress(good);
  const auto more = formats::GzipCompress(good);
  secondCut.insert(secondCut.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(more.size() / 2));
  const Case cases[] = {
      {"empty", {}, "not a VGM file"},
      {"wrong signature", std::vector<std::uint8_t>(good.begin() + 1, good.end()), "not a VGM file"},
      {"header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 0x30), "truncated VGM header"},
      {"data cut", cut, "no end-of-data"},
      {"command cut", halfCommand, "runs past the end"},
      {"no YM3812", noChip, "no YM3812"},
      {"clock too fast", fastClock, "the YM3812 clock of 1073741823 Hz is not one a YM3812 runs at"},
      {"clock too slow", slowClock, "the YM3812 clock of 999999 Hz is not one"},
      {"unknown command", badCommand, "unknown VGM command"},
      {"gzip cut", gz, "truncated"},
      {"second gzip member cut", secondCut, "compressed data is truncated"},
  };
  // The whole-file parser and oplrender's streaming reader alike.
  for (const Case& c : cases) {
    formats::VgmStream s;
    std::string error;
    EXPECT_FALSE(formats::ParseVgm(c.file, s, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    formats::VgmInfo info;
    std::string streamError;
    EXPECT_FALSE(Scan(c.file, info, streamError)) << c.what;
    EXPECT_NE(streamError.find(c.reason), std::string::npos) << c.what << ": " << streamError;
  }
}

TEST(Vgm, SkipsOtherChipsCommands) {
  auto file = TuneVgm();
  // An SN76489 write (50h dd), a YM2612 write (52h aa dd) and a data block
  // (67h 66h tt ssssssss data) before the stream: all skipped.
  const std::vector<std::uint8_t> other = {0x50, 0x9F, 0x52, 0x28, 0x00, 0x67, 0x66, 0x00, 0x02, 0, 0, 0, 0xAA, 0xBB};
  file.insert(file.begin() + 0x80, other.begin(), other.end());
  const std::uint32_t eof = Le32(file, 4) + static_cast<std::uint32_t>(other.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(eof >> (8 * i));
  formats::VgmStream s;
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(file, s, error)) << error;
  EXPECT_EQ(s.writes.size(), 18u);
}

TEST(Vgm, Gd3TagIsWrittenInItsLayoutAndReadBack) {
  formats::Gd3Tag tag;
  tag.trackEnglish = "Seed Sprout";
  tag.trackOriginal = "Siemen ver\u00E4j\u00E4";  // two-byte UTF-8
  tag.gameEnglish = "Seed Sprout";
  tag.systemEnglish = "IBM PC";
  tag.systemOriginal = "\u30D4\u30FC\u30B7\u30FC";  // three-byte UTF-8
  tag.authorEnglish = "the Seed Sprout crew";
  tag.releaseDate = "2026/12/23";
  tag.vgmBy = "seedsprout-capture";
  tag.notes = "\U0001F331";  // outside the BMP: a surrogate pair in UTF-16
  std::uint64_t total = 0;
  TuneVgm(&total);
  formats::VgmBuilder b;
  b.Write(10, 0x20, 0x01);
  const auto file = b.Finish(total, &tag);

  const std::size_t at = Le32(file, 0x14) + 0x14;
  ASSERT_LT(at + 12, file.size());
  EXPECT_EQ(file[at - 1], 0x66);  // after the data
  EXPECT_EQ(
      std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4),
      "Gd3 ");
  EXPECT_EQ(Le32(file, at + 4), 0x100u);
  EXPECT_EQ(Le32(file, at + 8), file.size() - at - 12);
  EXPECT_EQ(Le32(file, 0x04), file.size() - 4);
  // The first text: "Seed Sprout" in UTF-16LE, then a zero character; the
  // second one's umlauts are single UTF-16 units.
  const std::size_t text = at + 12;
  EXPECT_EQ(file[text], 'S');
  EXPECT_EQ(file[text + 1], 0);
  EXPECT_EQ(file[text + 22] | file[text + 23], 0);
  EXPECT_EQ(file[text + 24 + 2 * 10] | file[text + 25 + 2 * 10] << 8, 0xE4);
  // Eleven texts with their zero characters: the ASCII ones a unit per
  // byte, the Finnish title 13 units, the katakana 4, the sprout a pair.
  std::size_t units = 11 + 13 + 4 + 2;
  for (const std::string* t :
       {&tag.trackEnglish, &tag.gameEnglish, &tag.systemEnglish, &tag.authorEnglish, &tag.releaseDate, &tag.vgmBy}) {
    units += t->size();
  }
  EXPECT_EQ(Le32(file, at + 8), 2 * units);

  formats::VgmStream s;
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(formats::GzipCompress(file), s, error)) << error;
  ASSERT_TRUE(s.hasTag);
  EXPECT_EQ(s.tag, tag);
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.streamSamples, total);

  // A damaged tag leaves the music playable, without a tag.
  auto damaged = file;
  damaged.resize(damaged.size() - 3);
  for (int i = 0; i < 4; ++i) damaged[4 + i] = static_cast<std::uint8_t>((damaged.size() - 4) >> (8 * i));
  ASSERT_TRUE(formats::ParseVgm(damaged, s, error)) << error;
  EXPECT_FALSE(s.hasTag);
  EXPECT_EQ(s.writes.size(), 1u);
  // Without a tag the field at 14h stays 0.
  EXPECT_EQ(Le32(TuneVgm(), 0x14), 0u);
}

TEST(Wav, HeaderDescribes16BitMonoPcm) {
  const auto h = formats::WavHeader(48000, 1000);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(h, 4), 36u + 2000);
  EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(h[20] | h[21] << 8, 1);  // PCM
  EXPECT_EQ(h[22] | h[23] << 8, 1);  // mono
  EXPECT_EQ(Le32(h, 24), 48000u);
  EXPECT_EQ(Le32(h, 28), 96000u);
  EXPECT_EQ(h[34] | h[35] << 8, 16);
  EXPECT_EQ(Le32(h, 40), 2000u);
}

// --- Resampler -----------------------------------------------------------------

std::vector<std::int16_t> Sine(double hz, double amplitude, std::size_t n, double rate = Fs) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = pc::ToSample16(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
  return s;
}

std::vector<std::int16_t> Resample(const std::vector<std::int16_t>& in, int rate) {
  audio::Resampler r(Fs, rate);
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i < in.size(); i += 1000)
    r.Process(in.data() + i, std::min<std::size_t>(1000, in.size() - i), out);
  r.Flush(out);
  return out;
}

// --- The card's output stage ----------------------------------------------------

std::vector<std::int16_t> Staged(std::vector<std::int16_t> s, pc::OutputStage& stage) {
  stage.Process(s.data(), s.size());
  return s;
}

TEST(OutputStage, LetsNoConstantLevelThroughAndRaisesTheMusicByItsGain) {
  // A level held for two seconds: the step passes at once, amplified, and
  // then the capacitor lets go of it; nothing of it is left.
  pc::OutputStage stage(Fs);
  const auto held = Staged(std::vector<std::int16_t>(2 * 49716, 1000), stage);
  const double gain = std::pow(10.0, pc::OutputGainDb / 20);
  EXPECT_NEAR(held[0], 1000 * gain, 2);
  EXPECT_LT(held[49716 / 10], held[0] / 2);  // within 0.1 s: the few hertz of the corner
  for (std::size_t i = held.size() - 1000; i < held.size(); ++i) ASSERT_EQ(held[i], 0) << i;

  // Tones: the music's range passes with the gain, the corner frequency
  // 3 dB down, and below it less and less.
  struct Case {
    double hz, db, tolerance;
  };
  for (const Case& c : {Case{1000, pc::OutputGainDb, 0.05}, Case{40, pc::OutputGainDb, 0.05},
                        Case{pc::OutputHighPassHz, pc::OutputGainDb - 3.0, 0.1},
                        Case{pc::OutputHighPassHz / 3, pc::OutputGainDb - 10.0, 0.2}}) {
    pc::OutputStage tone(Fs);
    const std::size_t n = static_cast<std::size_t>(Fs * std::max(2.0, 12.0 / c.hz));
    const auto in = Sine(c.hz, 4000, n);
    const auto out = Staged(in, tone);
    // Measured over whole periods once the filter has settled.
    const std::size_t period = static_cast<std::size_t>(Fs / c.hz);
    const std::size_t to = n - (n / 2) % period;
    EXPECT_NEAR(Db(Rms(out, n / 2, to) / Rms(in, n / 2, to)), c.db, c.tolerance) << c.hz << " Hz";
  }
}

TEST(OutputStage, ClipsAtSixteenBitsAndCountsIt) {
  pc::OutputStage stage(Fs);
  std::vector<std::int16_t> square(1000);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? 20000 : -20000;
  const auto out = Staged(square, stage);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
  EXPECT_GT(stage.Clipped(), 900u);
  // At a gain that leaves room, nothing clips.
  pc::OutputStage quiet(Fs, -6.0);
  Staged(square, quiet);
  EXPECT_EQ(quiet.Clipped(), 0u);
  EXPECT_DOUBLE_EQ(quiet.GainDb(), -6.0);
}

TEST(Resampler, FlatPassbandNoAliasingExactLength) {
  for (int rate : {48000, 44100}) {
    const std::size_t n = 49716;
    double worstFlat = 0, worstAlias = -300;
    for (double hz : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0}) {
      const auto out = Resample(Sine(hz, 16000, n), rate);
      EXPECT_EQ(out.size(), static_cast<std::size_t>(std::llround(n * rate / Fs)));
      const double level = Db(ToneAmplitude(out, hz, rate, 4000, out.size() - 4000) / 16000);
      worstFlat = std::max(worstFlat, std::abs(level));
      EXPECT_LT(std::abs(level), 0.01) << hz << " Hz at " << rate;
    }
    // Tones above the output's Nyquist frequency (which the chip makes,
    // up to 24.9 kHz) must not fold back: what reaches the output is at the
    // 16-bit noise floor.
    for (double hz : {rate / 2.0 + 300, 24000.0, 24800.0}) {
      if (hz <= rate / 2.0) continue;
      const auto out = Resample(Sine(hz, 16000, n), rate);
      const double folded = Db(Rms(out, 4000, out.size() - 4000) / (16000 / std::sqrt(2.0)));
      worstAlias = std::max(worstAlias, folded);
      EXPECT_LT(folded, -90) << hz << " Hz at " << rate;
    }
    std::printf("resampler to %d Hz: passband within %.4f dB to 19 kHz, alias products %.1f dB\n", rate, worstFlat,
                worstAlias);
  }
}

TEST(Resampler, ChipRateOutputIsTheChipsSamples) {
  audio::Resampler r(opl2::SampleRate, opl2::SampleRate);
  EXPECT_TRUE(r.PassesThrough());
  const auto in = Sine(1234, 20000, 1000);
  std::vector<std::int16_t> out;
  r.Process(in.data(), in.size(), out);
  r.Flush(out);
  EXPECT_EQ(out, in);
}

TEST(LiveResampler, FlatPassbandNoAliasingShortDelay) {
  for (int rate : {48000, 44100}) {
    double worstFlat = 0, worstAlias = -300;
    const auto run = [&](double hz, std::size_t& pulled) {
      pc::LiveResampler r(Fs, rate);
      pulled = 0;
      double phase = 0;
      r.SetSource([&](std::int16_t* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, phase += hz / Fs)
          s[i] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * phase)));
        pulled += n;
      });
      std::vector<std::int16_t> out(static_cast<std::size_t>(rate));
      for (std::size_t i = 0; i < out.size(); i += 250)
        r.Pull(out.data() + i, std::min<std::size_t>(250, out.size() - i));
      // It takes no more input than the output needs plus its look-ahead.
      EXPECT_LE(static_cast<double>(pulled), out.size() * Fs / rate + r.LookAhead() + 2);
      EXPECT_LT(r.DelayMs(), 1.5);
      return out;
    };
    std::size_t pulled = 0;
    for (double hz : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0}) {
      const auto out = run(hz, pulled);
      const double level = Db(ToneAmplitude(out, hz, rate, 2000) / 16000);
      worstFlat = std::max(worstFlat, std::abs(level));
      EXPECT_LT(std::abs(level), 0.05) << hz << " Hz at " << rate;
    }
    for (double hz : {rate / 2.0 + 300, 24000.0, 24800.0}) {
      if (hz <= rate / 2.0) continue;
      const auto out = run(hz, pulled);
      const double folded = Db(Rms(out, 2000) / (16000 / std::sqrt(2.0)));
      worstAlias = std::max(worstAlias, folded);
      EXPECT_LT(folded, -85) << hz << " Hz at " << rate;
    }
    std::printf("live resampler to %d Hz: passband within %.4f dB to 19 kHz, alias products %.1f dB\n", rate, worstFlat,
                worstAlias);
  }
}

// --- oplrender -----------------------------------------------------------------

TEST(OplRender, RendersTheStreamForItsLength) {
  std::uint64_t total = 0;
  const auto file = TuneVgm(&total);
  formats::VgmStream s;
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(file, s, error));
  const auto own = oplrender::Render(s, opl2::SampleRate);
  const auto at48 = oplrender::Render(s, 48000);
  EXPECT_EQ(own.size(), total * 3579545 / (72 * 44100));
  EXPECT_NEAR(static_cast<double>(at48.size()), total * 48000.0 / 44100, 1);
  // The first note, A (577 in block 4), heard from its VGM sample on.
  const std::size_t noteOn = 100 * 3579545 / (72 * 44100);
  EXPECT_EQ(Rms(own, 0, noteOn), 0.0);
  EXPECT_NEAR(MeasuredFrequency(std::vector<std::int16_t>(own.begin() + 1000, own.begin() + 8000)) /
                  NominalFrequency(577, 4, 1),
              1.0, 0.01);
  // The same sound at either rate.
  EXPECT_NEAR(Rms(at48, 0, 40000) / Rms(own, 0, 40000 * 49716 / 48000), 1.0, 0.01);
}

// Without the card's output stage the file holds the chip's samples
// themselves: the card's output is exactly those through the stage, and
// the chip's constant offsets (a half sine's) are still in them.
TEST(OplRender, ChipOnlyIsTheChipsOutputBeforeTheCardsStage) {
  formats::VgmBuilder b;
  const std::uint8_t setup[][2] = {{0x01, 0x20}, {0x20, 0x21}, {0x40, 0x3F}, {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0},
                                   {0x83, 0x0F}, {0xE3, 0x01}, {0xC0, 0x01}, {0xA0, 0x41}, {0xB0, 0x32}};
  for (const auto& w : setup) b.Write(10, w[0], w[1]);
  formats::VgmStream s;
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(b.Finish(44100), s, error)) << error;
  const auto chip = oplrender::Render(s, opl2::SampleRate, 0, nullptr, true);
  const auto card = oplrender::Render(s, opl2::SampleRate);
  pc::OutputStage stage(opl2::ExactSampleRate);
  EXPECT_TRUE(Staged(chip, stage) == card);
  // A half sine's mean stays in the chip's samples; the card lets none of it out.
  double chipMean = 0, cardMean = 0;
  for (std::size_t i = chip.size() / 2; i < chip.size(); ++i) {
    chipMean += chip[i];
    cardMean += card[i];
  }
  chipMean /= static_cast<double>(chip.size() / 2);
  cardMean /= static_cast<double>(chip.size() / 2);
  EXPECT_GT(chipMean, 1000);
  EXPECT_LT(std::abs(cardMean), 50);
}

TEST(OplRender, SpectrogramShowsATone) {
  const auto s = Sine(1000, 16000, 48000, 48000);
  const auto column = oplrender::SpectrumColumn(s, 10000, 48000);
  const auto loudest = std::max_element(column.begin(), column.end()) - column.begin();
  // Row of 1 kHz on the axis from 30 Hz to 24 kHz.
  const double row = std::log(1000 / 30.0) / std::log(24000 / 30.0) * oplrender::SpectrogramHeight;
  EXPECT_NEAR(static_cast<double>(loudest), row, 2);
  EXPECT_NEAR(column[loudest], Db(16000 / 32767.0), 1.0);
  const auto image = oplrender::Spectrogram(s, 48000);
  EXPECT_EQ(image.height, oplrender::SpectrogramHeight);
  EXPECT_GT(image.width, 1);
  EXPECT_EQ(image.rgb.size(), static_cast<std::size_t>(image.width) * image.height * 3);
}

}  // namespace
