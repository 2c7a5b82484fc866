// A player for the live machine, shaped like the music engine: the timer
// interrupt at 50 Hz writes the chip, every register through the index
// port, six status reads, the data port and 22 status reads. A row every
// six ticks starts notes on some of the nine channels (instrument, levels,
// frequency, key off, key on: 16 registers a note); on the other ticks
// some channels slide. Each note has an instant attack, so its onset is
// sharp and its key-on write can be followed to the device.
//
// Used by the live audio test (a short run) and by the latency
// measurement (a run as long as the show).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/live/live_card.h"
#include "platform/live/live_machine.h"
#include "platform/pc.h"

namespace live_player {

inline constexpr int ShowTicks = 7600;  // as long as the show: 152 s

inline std::atomic<int> ticks{0};
inline int ticksToPlay = ShowTicks;
inline pc::InterruptHandler savedVector = nullptr;
inline std::uint8_t presenceStatus = 0xFF;

inline constexpr std::uint8_t Slot[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
inline constexpr std::uint16_t Fnum[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

inline void OplWrite(std::uint8_t reg, std::uint8_t value) {
  pc::Out(pc::OplIndexPort, reg);
  for (int i = 0; i < 6; ++i) pc::In(pc::OplIndexPort);
  pc::Out(pc::OplDataPort, value);
  for (int i = 0; i < 22; ++i) pc::In(pc::OplIndexPort);
}

inline void NoteOn(int c, int note, int octave) {
  const int s = Slot[c];
  const std::uint8_t r[11] = {0x21, 0x1A, 0xF4, 0x36, 0x00, 0x21, 0x00, 0xF3, 0x36, 0x00, 0x0A};
  const int order[10][2] = {{0x20, 0}, {0x23, 5}, {0x40, 1}, {0x43, 6}, {0x60, 2},
                            {0x63, 7}, {0x80, 3}, {0x83, 8}, {0xE0, 4}, {0xE3, 9}};
  for (const auto& o : order) OplWrite(static_cast<std::uint8_t>(o[0] + s), r[o[1]]);
  OplWrite(static_cast<std::uint8_t>(0x43 + s), static_cast<std::uint8_t>(8 + c));
  OplWrite(static_cast<std::uint8_t>(0x40 + s), 0x1A);
  OplWrite(static_cast<std::uint8_t>(0xC0 + c), r[10]);
  const int f = Fnum[note];
  OplWrite(static_cast<std::uint8_t>(0xA0 + c), static_cast<std::uint8_t>(f & 0xFF));
  OplWrite(static_cast<std::uint8_t>(0xB0 + c), static_cast<std::uint8_t>(f >> 8));
  OplWrite(static_cast<std::uint8_t>(0xB0 + c), static_cast<std::uint8_t>(0x20 | octave << 2 | f >> 8));
}

inline void TimerInterrupt() {
  const int t = ticks.fetch_add(1) + 1;
  if (t % 6 == 0) {
    const int row = t / 6;
    for (int c = 0; c < 9; ++c) {
      if ((row + c) % 4 == 0) NoteOn(c, (row * 5 + c * 7) % 12, 2 + c % 4);
    }
  } else {
    const int c = t % 9;
    const int f = Fnum[(t / 9) % 12] + t % 5;
    OplWrite(static_cast<std::uint8_t>(0xA0 + c), static_cast<std::uint8_t>(f & 0xFF));
    OplWrite(static_cast<std::uint8_t>(0xB0 + c), static_cast<std::uint8_t>(0x20 | (2 + c % 4) << 2 | f >> 8));
  }
  pc::Out(pc::PicCommandPort, pc::EndOfInterrupt);
}

inline void SetDivisor(std::uint16_t divisor) {
  pc::Out(pc::PitChannel0Port, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::Out(pc::PitChannel0Port, static_cast<std::uint8_t>(divisor >> 8));
}

inline void Reset() {
  for (int r = 1; r <= 0xFF; ++r) OplWrite(static_cast<std::uint8_t>(r), r >= 0x40 && r <= 0x5F ? 0x3F : 0x00);
  OplWrite(0x01, 0x20);
}

// The program: the presence test and reset, the interrupt taken over for
// `ticksToPlay` ticks, then everything given back.
inline void Program() {
  pc::Out(pc::OplIndexPort, 0x02);
  pc::Out(pc::OplDataPort, 0x01);
  presenceStatus = pc::In(pc::OplIndexPort);
  Reset();
  ticks = 0;
  pc::DisableInterrupts();
  savedVector = pc::GetIntVec(pc::TimerInterruptVector);
  pc::SetIntVec(pc::TimerInterruptVector, &TimerInterrupt);
  SetDivisor(0x5D37);
  pc::EnableInterrupts();
  while (ticks.load() < ticksToPlay) pc::Idle();
  pc::DisableInterrupts();
  SetDivisor(0xFFFF);
  pc::SetIntVec(pc::TimerInterruptVector, savedVector);
  pc::EnableInterrupts();
  Reset();
}

// What a run left: the program's exit code, and the figures and the trace
// of the audio device it used.
struct Played {
  int code = -1;
  pc::LiveCardStats stats;
  pc::LiveCardTrace trace;
};

// Runs the program on a live machine for `t` ticks, keeping a trace of up
// to `traceCapacity` device requests and register writes.
inline Played Play(int t, std::size_t traceCapacity) {
  ticksToPlay = t;
  pc::LiveCard::KeepTraces(traceCapacity);
  Played played;
  {
    pc::LiveMachine machine;
    played.code = machine.Run(&Program);
  }
  pc::LiveCard::KeepTraces(0);
  played.stats = pc::LiveCard::LastClosedStats();
  played.trace = pc::LiveCard::LastClosedTrace();
  return played;
}

// The notes a run of `t` ticks starts: on every sixth tick, the channels
// whose number plus the row is a multiple of four.
inline int NotesIn(int t) {
  int notes = 0;
  for (int row = 1; row <= t / 6; ++row) {
    for (int c = 0; c < 9; ++c) notes += (row + c) % 4 == 0;
  }
  return notes;
}

// When the device took the sound of `frame`: the time of the request
// that asked for it, and the frames before it in that request at the
// device's rate. (A real device plays it one buffer later; SDL's disk
// driver writes it to its file then.)
inline double HandedOverAt(const std::vector<pc::LiveCardTrace::Request>& requests, double frame, int rate) {
  auto r = std::upper_bound(requests.begin(), requests.end(), frame, [](double f, const pc::LiveCardTrace::Request& q) {
    return f < static_cast<double>(q.firstFrame);
  });
  if (r != requests.begin()) --r;
  return pc::Seconds(r->at) + (frame - static_cast<double>(r->firstFrame)) / rate;
}

// For every key-on in the trace (a B0h..B8h write setting the key bit of
// a channel whose key was off), milliseconds from its tick to the time
// its frame went to the device.
inline std::vector<double> KeyOnLatencies(const pc::LiveCardTrace& trace, int deviceRate) {
  std::vector<double> latencies;
  if (trace.requests.empty()) return latencies;
  std::array<bool, 9> keyed{};
  for (const auto& w : trace.writes) {
    if (w.reg < 0xB0 || w.reg > 0xB8) continue;
    const bool key = (w.value & 0x20) != 0;
    if (key && !keyed[w.reg - 0xB0]) {
      latencies.push_back(1000 * (HandedOverAt(trace.requests, w.frame, deviceRate) - pc::Seconds(w.writtenAt)));
    }
    keyed[w.reg - 0xB0] = key;
  }
  return latencies;
}

}  // namespace live_player
