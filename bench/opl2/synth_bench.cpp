// The synthesiser's speed with all nine voices playing (feedback, FM and
// additive connections, vibrato, tremolo, all four waveforms), with the
// rhythm section, with nothing playing, and with three voices playing as
// in much of a song; and the resamplers'.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/live_resampler.h"
#include "platform/opl2/ym3812.h"
#include "tools/audio/resampler.h"

namespace {

// Sets up all nine channels (and the rhythm section if asked). The
// envelopes are sustained, so that every voice keeps sounding however
// long the benchmark runs; Strike plays the notes.
void Voices(opl2::Ym3812& chip, bool rhythm) {
  chip.Write(0x01, 0x20);
  chip.Write(0xBD, rhythm ? 0xE0 : 0xC0);
  for (int op = 0; op < 18; ++op) {
    const int o = opl2::OffsetOfOperator(op);
    chip.Write(static_cast<std::uint8_t>(0x20 + o), static_cast<std::uint8_t>(0xE1 + (op % 4)));
    chip.Write(static_cast<std::uint8_t>(0x40 + o), static_cast<std::uint8_t>(0x40 | (op * 3 % 20)));
    chip.Write(static_cast<std::uint8_t>(0x60 + o), 0xF2);
    chip.Write(static_cast<std::uint8_t>(0x80 + o), 0x13);
    chip.Write(static_cast<std::uint8_t>(0xE0 + o), static_cast<std::uint8_t>(op & 3));
  }
  for (int c = 0; c < 9; ++c) {
    chip.Write(static_cast<std::uint8_t>(0xC0 + c), static_cast<std::uint8_t>(((c % 7) << 1) | (c & 1)));
  }
}

// Key off and on again: each voice attacks, decays to its sustain level
// and holds there.
void Strike(opl2::Ym3812& chip, int voices, bool rhythm, int round) {
  for (int c = 0; c < voices; ++c) {
    const int f = 400 + 37 * c + 11 * (round % 5);
    chip.Write(static_cast<std::uint8_t>(0xB0 + c), 0x00);
    chip.Write(static_cast<std::uint8_t>(0xA0 + c), static_cast<std::uint8_t>(f & 0xFF));
    chip.Write(static_cast<std::uint8_t>(0xB0 + c), static_cast<std::uint8_t>(0x20 | (3 + c % 3) << 2 | f >> 8));
  }
  if (rhythm) {
    chip.Write(0xBD, 0xE0);
    chip.Write(0xBD, 0xFF);
  }
}

// One second of sound a round, the notes struck ten times in it.
void RunSynth(benchmark::State& state, int voices, bool rhythm) {
  opl2::Ym3812 chip;
  Voices(chip, rhythm);
  std::vector<std::int16_t> out(opl2::SampleRate / 10);
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      Strike(chip, voices, rhythm, round++);
      chip.Generate(out.data(), out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 10 * static_cast<std::int64_t>(out.size()));
  // Seconds of sound per second of CPU.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SynthNineVoices(benchmark::State& state) { RunSynth(state, 9, false); }
BENCHMARK(BM_SynthNineVoices)->Unit(benchmark::kMillisecond);
void BM_SynthSixVoicesAndRhythm(benchmark::State& state) { RunSynth(state, 6, true); }
BENCHMARK(BM_SynthSixVoicesAndRhythm)->Unit(benchmark::kMillisecond);
void BM_SynthThreeVoices(benchmark::State& state) { RunSynth(state, 3, false); }
BENCHMARK(BM_SynthThreeVoices)->Unit(benchmark::kMillisecond);
void BM_SynthSilent(benchmark::State& state) { RunSynth(state, 0, false); }
BENCHMARK(BM_SynthSilent)->Unit(benchmark::kMillisecond);

void BM_FileResampler(benchmark::State& state) {
  std::vector<std::int16_t> in(opl2::SampleRate), out;
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  audio::Resampler r(opl2::ExactSampleRate, 48000);
  for (auto _ : state) {
    out.clear();
    r.Process(in.data(), in.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileResampler)->Unit(benchmark::kMillisecond);

void BM_LiveResampler(benchmark::State& state) {
  pc::LiveResampler r(opl2::ExactSampleRate, 48000);
  std::int16_t v = 0;
  r.SetSource([&](std::int16_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) s[i] = v += 77;
  });
  std::vector<std::int16_t> out(48000);
  for (auto _ : state) {
    for (std::size_t i = 0; i < out.size(); i += 256)
      r.Pull(out.data() + i, std::min<std::size_t>(256, out.size() - i));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveResampler)->Unit(benchmark::kMillisecond);

}  // namespace
