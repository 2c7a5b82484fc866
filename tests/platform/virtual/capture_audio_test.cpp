// The card on the virtual machine: sample-exact writes at their bus time,
// the presence test through the ports, the engine's note restarts, the
// capture tool's WAV and VGM outputs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "driver/demo.h"
#include "driver/timing.h"
#include "formats/vgm.h"
#include "music/songdata.h"
#include "platform/pc.h"
#include "platform/virtual/virtual_card.h"
#include "platform/virtual/virtual_machine.h"
#include "tests/platform/opl2/chip_helpers.h"
#include "tools/capture/audio_outputs.h"
#include "tools/capture/options.h"
#include "tools/oplrender/render.h"

namespace {

using namespace opl2test;

struct Recorder final : pc::SampleSink, pc::RegisterListener {
  std::vector<std::int16_t> samples;
  formats::VgmBuilder vgm;
  pc::Time firstKeyOn = -1;
  void ChipSamples(const std::int16_t* s, std::size_t n) override { samples.insert(samples.end(), s, s + n); }
  void RegisterWritten(pc::Time t, std::uint8_t reg, std::uint8_t value) override {
    vgm.Write(formats::VgmSampleAt(t), reg, value);
    if (reg == 0xB0 && (value & 0x20) && firstKeyOn < 0) firstKeyOn = t;
  }
};

// What the program below saw.
std::uint8_t presenceStatus = 0xFF;

// A register write with the waits the chip needs after the index (6 status
// reads) and after the value (22): about 30 us on the bus, so a key-off and
// the key-on two writes later are more than one chip sample and more than
// one VGM sample apart, in the capture and in the VGM alike.
void Write(std::uint8_t reg, std::uint8_t value) {
  pc::Out(pc::OplIndexPort, reg);
  for (int i = 0; i < 6; ++i) pc::In(pc::OplIndexPort);
  pc::Out(pc::OplDataPort, value);
  for (int i = 0; i < 22; ++i) pc::In(pc::OplIndexPort);
}

// A little program: the presence test, a voice, then notes at odd times.
void NotesProgram() {
  Write(0x02, 0x01);
  presenceStatus = pc::In(pc::OplIndexPort);
  const std::uint8_t voice[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0x00},
                                   {0x63, 0xF2}, {0x80, 0x0F}, {0x83, 0x24}, {0xC0, 0x01}, {0xA0, 0x41}};
  for (const auto& w : voice) Write(w[0], w[1]);
  for (int i = 0; i < 7; ++i) pc::Idle();
  Write(0xB0, 0x31);
  for (int note = 0; note < 20; ++note) {
    for (int i = 0; i < 3 + note % 4; ++i) pc::Idle();
    Write(0xB0, 0x11);
    Write(0xA0, static_cast<std::uint8_t>(0x41 + 16 * note));
    Write(0xB0, 0x31);
  }
  for (int i = 0; i < 10; ++i) pc::Idle();
  pc::Exit(0);
}

TEST(VirtualChip, WritesTakeEffectAtTheirExactSample) {
  pc::VirtualMachine vm;
  pc::VirtualCard chip;
  Recorder rec;
  chip.SetSink(&rec);
  chip.SetListener(&rec);
  vm.SetOpl2(&chip);
  ASSERT_EQ(vm.Run(&NotesProgram), 0);
  chip.RenderUntil(vm.Now());
  EXPECT_EQ(presenceStatus & 0x40, 0);  // the chip is found
  EXPECT_EQ(rec.samples.size(), static_cast<std::size_t>(pc::OplSampleAt(vm.Now())));
  const auto on = static_cast<std::size_t>(pc::OplSampleAt(rec.firstKeyOn));
  ASSERT_GT(on, 10u);
  // Silent up to the key-on's sample, sounding from it (the phase starts
  // at 0, whose sine step is small but not zero).
  EXPECT_EQ(Rms(rec.samples, 0, on), 0.0);
  EXPECT_NE(rec.samples[on], 0);

  // The same program's VGM, rendered again: the same sound, give or take
  // the VGM's coarser 44.1 kHz timing of each write.
  formats::VgmStream stream;
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(rec.vgm.Finish(formats::VgmSampleAt(vm.Now())), stream, error)) << error;
  const auto again = oplrender::Render(stream, opl2::SampleRate);
  ASSERT_NEAR(static_cast<double>(again.size()), static_cast<double>(rec.samples.size()), 2);
  double dot = 0, a2 = 0, b2 = 0;
  for (std::size_t i = 0; i < std::min(again.size(), rec.samples.size()); ++i) {
    dot += static_cast<double>(again[i]) * rec.samples[i];
    a2 += static_cast<double>(again[i]) * again[i];
    b2 += static_cast<double>(rec.samples[i]) * rec.samples[i];
  }
  EXPECT_GT(dot / std::sqrt(a2 * b2), 0.95);
  EXPECT_NEAR(a2 / b2, 1.0, 0.02);
}

// --- The capture tool ------------------------------------------------------------

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file of this test process's own in the temporary folder, so that runs
// side by side (other tests, other checkouts) never share one.
std::string Scratch(const std::string& name) {
  return ::testing::TempDir() + "capture_audio_" + std::to_string(::getpid()) + "_" + name;
}

int RunCapture(const std::string& args, std::string* errors = nullptr) {
  const std::string err = Scratch("stderr.txt");
  const int status = std::system((std::string(SEEDSPROUT_CAPTURE) + " " + args + " 2>" + err).c_str());
  if (errors) {
    const auto bytes = ReadFile(err);
    errors->assign(bytes.begin(), bytes.end());
  }
  std::remove(err.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}

// The 16-bit samples of a WAV file with the 44-byte header.
std::vector<std::int16_t> WavSamples(const std::vector<std::uint8_t>& wav) {
  std::vector<std::int16_t> samples((wav.size() - 44) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
  }
  return samples;
}

// VGM: the header's fields, and its waits add up to the capture's length.
void CheckShowVgm(const std::vector<std::uint8_t>& vgm, double wavSeconds, int rate, formats::VgmStream& stream) {
  ASSERT_GE(vgm.size(), 0x81u);
  EXPECT_EQ(std::string(vgm.begin(), vgm.begin() + 4), "Vgm ");
  EXPECT_EQ(Le32(vgm, 0x04), vgm.size() - 4);
  EXPECT_GE(Le32(vgm, 0x08), 0x151u);
  EXPECT_EQ(Le32(vgm, 0x50), 3579545u);
  EXPECT_EQ(Le32(vgm, 0x34) + 0x34, 0x80u);
  const std::size_t tagAt = Le32(vgm, 0x14) + 0x14;  // the GD3 tag follows the data
  ASSERT_LT(tagAt, vgm.size());
  EXPECT_EQ(vgm[tagAt - 1], 0x66);
  EXPECT_EQ(std::string(vgm.begin() + static_cast<std::ptrdiff_t>(tagAt),
                        vgm.begin() + static_cast<std::ptrdiff_t>(tagAt) + 4),
            "Gd3 ");
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(vgm, stream, error)) << error;
  EXPECT_EQ(stream.streamSamples, stream.headerSamples);
  EXPECT_NEAR(stream.streamSamples / 44100.0, wavSeconds, 1.0 / 44100 + 1.0 / rate);
}

// It ends after the engine has silenced the chip, not in the middle of a
// note: in the last 20 ms nothing sounds, the output stage only lets go of
// the level the music left (a slow slope, no tone). (The very last
// millisecond is left out: there the resampler's filter reaches past the
// end of the sound.)
void CheckEndsSilent(const std::vector<std::uint8_t>& wav, double sampleRate) {
  const std::size_t last = static_cast<std::size_t>(0.02 * sampleRate);
  const std::size_t edge = static_cast<std::size_t>(0.001 * sampleRate);
  int steepest = 0;
  for (std::size_t i = wav.size() - 2 * last; i + 3 < wav.size() - 2 * edge; i += 2) {
    const auto v = static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8);
    const auto next = static_cast<std::int16_t>(wav[i + 2] | wav[i + 3] << 8);
    steepest = std::max(steepest, std::abs(next - v));
  }
  EXPECT_LT(steepest, 8);
}

// The chip's own samples, before the card's output stage: at the chip's
// rate, the card's samples are exactly these through the stage.
void CheckChipSamples(const std::vector<std::uint8_t>& chipWav, const std::vector<std::uint8_t>& wav, int rate) {
  ASSERT_GT(chipWav.size(), 44u);
  EXPECT_EQ(Le32(chipWav, 24), static_cast<std::uint32_t>(opl2::SampleRate));
  if (rate != opl2::SampleRate) return;
  ASSERT_EQ(chipWav.size(), wav.size());
  std::vector<std::int16_t> chip = WavSamples(chipWav);
  const std::vector<std::int16_t> card = WavSamples(wav);
  // No DC: the chip's samples hold a large constant part (its sines' ones'
  // complement, the half and absolute sines), the card's output none over
  // the show.
  double chipSum = 0, cardSum = 0, cardSquares = 0;
  for (std::size_t i = 0; i < chip.size(); ++i) {
    chipSum += chip[i];
    cardSum += card[i];
    cardSquares += static_cast<double>(card[i]) * card[i];
  }
  const auto n = static_cast<double>(chip.size());
  EXPECT_GT(chipSum / n, 300.0);
  EXPECT_LT(std::abs(cardSum / n), 1.0);
  EXPECT_GT(std::sqrt(cardSquares / n), 2000.0);
  pc::OutputStage stage(opl2::ExactSampleRate);
  stage.Process(chip.data(), chip.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < chip.size(); ++i) differing += chip[i] != card[i];
  EXPECT_EQ(differing, 0u);
}

TEST(CaptureAudio, TwoCapturesGiveIdenticalFilesAndTheVgmMatchesTheLength) {
  for (const char* rateText : {"49716", "48000"}) {
    SCOPED_TRACE(rateText);
    const int rate = std::atoi(rateText);
    const std::string a = Scratch("show_a"), b = Scratch("show_b");
    const std::string opts = std::string(" --audio-rate ") + rateText;
    ASSERT_EQ(RunCapture("--audio " + a + ".wav --vgm " + a + ".vgm --chip-audio " + a + "_chip.wav" + opts), 0);
    ASSERT_EQ(RunCapture("--audio " + b + ".wav --vgm " + b + ".vgm" + opts), 0);
    const auto wavA = ReadFile(a + ".wav"), wavB = ReadFile(b + ".wav");
    const auto vgmA = ReadFile(a + ".vgm"), vgmB = ReadFile(b + ".vgm");
    ASSERT_GT(wavA.size(), 44u);
    EXPECT_TRUE(wavA == wavB) << "WAV differs between runs at " << rateText;
    EXPECT_TRUE(vgmA == vgmB) << "VGM differs between runs at " << rateText;

    // WAV: 16-bit mono at the asked rate, its sizes right.
    EXPECT_EQ(Le32(wavA, 24), static_cast<std::uint32_t>(rate));
    EXPECT_EQ(Le32(wavA, 40), wavA.size() - 44);
    EXPECT_EQ(Le32(wavA, 4), wavA.size() - 8);
    // At 49716 the file holds the chip's own samples, 49,715.9 a second.
    const double sampleRate = rate == opl2::SampleRate ? opl2::ExactSampleRate : rate;
    const double wavSeconds = (wavA.size() - 44) / 2.0 / sampleRate;
    formats::VgmStream stream;
    ASSERT_NO_FATAL_FAILURE(CheckShowVgm(vgmA, wavSeconds, rate, stream));
    // The show: about 152 s of music after a short start.
    EXPECT_GT(wavSeconds, 150.0);
    CheckEndsSilent(wavA, sampleRate);
    ASSERT_NO_FATAL_FAILURE(CheckChipSamples(ReadFile(a + "_chip.wav"), wavA, rate));
    // The engine's presence test and reset are the first writes of any run
    // that has an engine; the stand-in music unit writes nothing.
    if (!stream.writes.empty()) {
      EXPECT_EQ(stream.writes.front().reg, 0x02);
    }
    for (const std::string& f : {a + ".wav", a + ".vgm", a + "_chip.wav", b + ".wav", b + ".vgm"})
      std::remove(f.c_str());
  }
}

// The show's VGM, compressed, with the capture's report: every write on a
// sample of its own, so that no player can take a key-off and the key-on
// after it for one event; the tag; and the scenes at the ticks and frame
// counts they have always had, bus time or not.
TEST(CaptureAudio, TheShowsVgzKeepsKeyOffAndKeyOnApartAndCarriesItsTag) {
  const std::string vgz = Scratch("show_tag.vgz"), report = Scratch("show_tag.json");
  ASSERT_EQ(RunCapture("--vgm " + vgz + " --report " + report), 0);
  const auto file = ReadFile(vgz);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file[0], 0x1F);  // gzip
  EXPECT_EQ(file[1], 0x8B);
  formats::VgmStream stream;
  std::string error;
  ASSERT_TRUE(formats::ParseVgm(file, stream, error)) << error;

  std::size_t pairs = 0, sameSample = 0;
  std::array<std::uint64_t, 9> keyOffAt{};
  std::array<bool, 9> keyOffPending{};
  for (std::size_t i = 0; i < stream.writes.size(); ++i) {
    const formats::VgmWrite& w = stream.writes[i];
    if (w.reg < 0xB0 || w.reg > 0xB8) continue;
    const int c = w.reg - 0xB0;
    if (!(w.value & 0x20)) {
      keyOffAt[c] = w.sample;
      keyOffPending[c] = true;
    } else if (keyOffPending[c]) {
      keyOffPending[c] = false;
      ++pairs;
      if (w.sample == keyOffAt[c]) ++sameSample;
    }
  }
  EXPECT_GT(pairs, 3000u);  // every note the engine starts
  EXPECT_EQ(sameSample, 0u);

  ASSERT_TRUE(stream.hasTag);
  EXPECT_EQ(stream.tag.trackEnglish, "Seed Sprout");
  // The composer as the credits name him, and no Japanese names.
  EXPECT_EQ(stream.tag.authorEnglish, "Bloom");
  EXPECT_EQ(stream.tag, capture::ShowTag(SongData, SongSize));
  EXPECT_EQ(stream.tag.gameEnglish, "Seed Sprout");
  EXPECT_EQ(stream.tag.systemEnglish, "IBM PC");
  EXPECT_EQ(stream.tag.vgmBy, "seedsprout-capture");
  for (const std::string* japanese :
       {&stream.tag.trackOriginal, &stream.tag.gameOriginal, &stream.tag.systemOriginal, &stream.tag.authorOriginal}) {
    EXPECT_EQ(*japanese, "");
  }
  EXPECT_TRUE(std::regex_match(stream.tag.releaseDate, std::regex("[0-9]{4}/[01][0-9]/[0-3][0-9]")))
      << stream.tag.releaseDate;

  const auto json = ReadFile(report);
  const std::string text(json.begin(), json.end());
  std::remove(vgz.c_str());
  std::remove(report.c_str());
  const char* scenes[] = {
      R"("frames": 10643)",
      R"({"name": "DissolveScene", "start_tick": 0, "end_tick": 1452, "frames": 363, "start_seconds": )",
      R"({"name": "TitleScene", "start_tick": 1452, "end_tick": 2529, "frames": 5, "start_seconds": )",
      R"({"name": "ZoomOutScene", "start_tick": 2529, "end_tick": 2564, "frames": 51, "start_seconds": )",
      R"({"name": "LandscapeScene", "start_tick": 2564, "end_tick": 3366, "frames": 1123, "start_seconds": )",
      R"({"name": "PlasmaLandscapeScene", "start_tick": 3366, "end_tick": 5368, "frames": 2803, "start_seconds": )",
      R"({"name": "LandscapeScene", "start_tick": 5368, "end_tick": 6169, "frames": 1122, "start_seconds": )",
      R"({"name": "PlasmaCaptionScene", "start_tick": 6169, "end_tick": 7171, "frames": 1402, "start_seconds": )",
      R"({"name": "FinalWait", "start_tick": 7171, "end_tick": 7601, "frames": 0, "start_seconds": )",
  };
  std::size_t from = 0;
  for (const char* scene : scenes) {
    const std::size_t at = text.find(scene, from);
    EXPECT_NE(at, std::string::npos) << scene << " in\n" << text;
    if (at != std::string::npos) from = at;
  }
}

// The card behind the engine, checked at every access: each key-off that
// NoteOn writes right before its key-on reaches the chip a sample or more
// before the key-on, so the envelope generator sees the key off and the
// note starts again from its attack, however the chip samples its keys.
class RestartCheckingCard final : public pc::Opl2Port {
 public:
  void WriteIndex(pc::Time t, std::uint8_t index) override {
    index_ = index;
    card.WriteIndex(t, index);
  }
  void WriteData(pc::Time t, std::uint8_t value) override {
    card.RenderUntil(t);
    if (restarting_ >= 0) {
      // The first write after a key-on: its sound has begun.
      const auto stage = card.Chip().Operator(opl2::CarrierOf(restarting_)).stage;
      if (stage == opl2::EnvelopeStage::Release) ++notRestarted;
      restarting_ = -1;
    }
    if (index_ >= 0xB0 && index_ <= 0xB8) {
      const int c = index_ - 0xB0;
      if (!(value & 0x20)) {
        keyOffSample_[c] = pc::OplSampleAt(t);
      } else if (keyOffSample_[c] >= 0) {
        ++restarts;
        if (pc::OplSampleAt(t) == keyOffSample_[c]) ++onTheKeyOffsSample;
        if (card.Chip().Operator(opl2::CarrierOf(c)).stage != opl2::EnvelopeStage::Release) ++keyOffUnseen;
        keyOffSample_[c] = -1;
        restarting_ = c;
      }
    }
    card.WriteData(t, value);
  }
  std::uint8_t ReadStatus(pc::Time t) override { return card.ReadStatus(t); }

  pc::VirtualCard card;
  int restarts = 0, onTheKeyOffsSample = 0, keyOffUnseen = 0, notRestarted = 0;

 private:
  std::uint8_t index_ = 0;
  std::array<std::int64_t, 9> keyOffSample_ = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  int restarting_ = -1;
};

TEST(VirtualChip, NoteOnRestartsTheEnvelopesThroughTheBusTiming) {
  TickCount = 0;
  MarkTick = 0;
  pc::VirtualMachine vm;
  RestartCheckingCard card;
  vm.SetOpl2(&card);
  // The first scenes are enough: several hundred notes.
  vm.onTimerInterrupt = [&] {
    if (CurrentTick() == 1600) vm.PushKeystroke(0x1C0D);
  };
  ASSERT_EQ(vm.Run(&DemoMain), 0);
  EXPECT_GT(card.restarts, 300);
  EXPECT_EQ(card.onTheKeyOffsSample, 0);
  EXPECT_EQ(card.keyOffUnseen, 0);
  EXPECT_EQ(card.notRestarted, 0);
}

TEST(CaptureAudio, BadAudioOptionsFailWithOneLine) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--audio x.wav --audio-rate 22050", "--audio-rate takes 44100, 48000 or 49716"},
      {"--audio-rate 44100", "--audio-rate needs --audio"},
      {"--audio", "--audio needs a value"},
      {"--vgm /nonexistent-dir/x.vgm", "cannot write /nonexistent-dir/x.vgm"},
      {"--audio /nonexistent-dir/x.wav", "cannot write /nonexistent-dir/x.wav"},
      {"--chip-audio /nonexistent-dir/x.wav", "cannot write /nonexistent-dir/x.wav"},
  };
  for (const Case& c : cases) {
    std::string errors;
    EXPECT_EQ(RunCapture(c.args, &errors), 2) << c.args;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.args << ": " << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST(CaptureAudio, OptionsParse) {
  const char* argv[] = {"capture", "--audio=show.wav", "--audio-rate", "44100",
                        "--vgm",   "show.vgm",         "--chip-audio", "chip.wav"};
  capture::Options o;
  std::string error;
  ASSERT_TRUE(capture::ParseOptions(8, argv, o, error)) << error;
  EXPECT_EQ(o.audio, "show.wav");
  EXPECT_EQ(o.chipAudio, "chip.wav");
  EXPECT_EQ(o.audioRate, 44100);
  EXPECT_EQ(o.vgm, std::vector<std::string>{"show.vgm"});
  capture::Options d;
  const char* plain[] = {"capture", "--audio", "a.wav"};
  ASSERT_TRUE(capture::ParseOptions(3, plain, d, error));
  EXPECT_EQ(d.audioRate, 48000);
}

}  // namespace
