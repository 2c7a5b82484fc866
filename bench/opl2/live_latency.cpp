// How steady the live sound's latency is over a whole show: the player of
// the live audio test on the live machine for 152 seconds, its sound on
// SDL's disk driver (or on the device SDL_AUDIODRIVER names), and every
// note followed from its tick to the device.
//
//   live_latency [SECONDS]       default: the show's length
//
// Prints the device, the scheduled latency, the spread of the notes'
// latencies (from each key-on's time on the bus, and from the tick whose
// interrupt wrote it: a tick's writes take a few milliseconds of bus
// time, as on the PC), the late writes and the stalls. Run it on a quiet machine,
// and again under load, to see what the margins in the latency buy.
//
// What the live sound's buffer and margin (platform/live/live_card.cpp) were
// chosen from, on the development machine:
// - with a 256-frame buffer (5.3 ms at 48 kHz; the latency 11 ms shorter)
//   the device ran dry now and then: the machine held the process up for
//   6 ms at times, as a busy or virtual one does even when idle; with 512
//   frames (10.7 ms) it did not;
// - on the machine busy with a parallel test run, the timer thread (at
//   normal priority) had 99 writes in 100 in the queue within 2.5 ms of
//   their tick, and every one within 4.5 ms: the margin is 6 ms.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/live/live_card.h"
#include "platform/pc.h"
#include "support/live_player.h"

int main(int argc, char** argv) {
  int ticks = live_player::ShowTicks;
  if (argc > 1) {
    const int seconds = std::atoi(argv[1]);
    if (seconds < 2) {
      std::fprintf(stderr, "usage: %s [SECONDS], at least 2\n", argv[0]);
      return 2;
    }
    ticks = seconds * 50;
  }
  const bool onDisk = std::getenv("SDL_AUDIODRIVER") == nullptr;
  const std::string file = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm/") : std::string("/tmp/")) +
                           "seedsprout_latency_" + std::to_string(getpid()) + ".raw";
  if (onDisk) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  }
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) setenv("SDL_VIDEODRIVER", "dummy", 1);

  const live_player::Played played = live_player::Play(ticks, std::size_t{1} << 19);
  if (onDisk) std::remove(file.c_str());
  const pc::LiveCardStats& stats = played.stats;
  const pc::LiveCardTrace& trace = played.trace;
  if (played.code != 0 || !stats.deviceOpen) {
    std::fprintf(stderr, "live_latency: %s\n", played.code != 0 ? "the program failed" : "no audio device");
    return 1;
  }
  std::vector<double> l = live_player::KeyOnLatencies(trace, stats.deviceRate);
  if (l.empty()) {
    std::fprintf(stderr, "live_latency: no note reached the device\n");
    return 1;
  }
  std::sort(l.begin(), l.end());
  const auto at = [&](double p) { return l[static_cast<std::size_t>(p * static_cast<double>(l.size() - 1))]; };
  const double s = stats.schedulingLatencyMs;
  const auto within = [&](double ms) {
    return 100.0 *
           static_cast<double>(
               std::count_if(l.begin(), l.end(), [&](double x) { return x >= s - ms && x <= s + ms; })) /
           static_cast<double>(l.size());
  };
  std::printf("device: %d Hz, %d-frame buffer (%.1f ms), clock %.4f of the machine's\n", stats.deviceRate,
              stats.deviceBufferFrames, stats.bufferLatencyMs, stats.deviceClockRatio);
  std::printf("scheduled: %.2f ms from the tick to the device, heard %.2f ms after the tick\n", s,
              s + stats.bufferLatencyMs);
  std::printf("notes: %zu; median %.2f ms; 1%%..99%% %.2f..%.2f; all %.2f..%.2f\n", l.size(), at(0.5), at(0.01),
              at(0.99), l.front(), l.back());
  std::printf("within 1 ms of the schedule: %.1f%%, within 2 ms: %.1f%%\n", within(1.0), within(2.0));
  // The same notes from their ticks: the bus time before each key-on in
  // its tick added.
  std::vector<double> fromTick;
  std::array<bool, 9> keyed{};
  double busMax = 0;
  for (const auto& w : trace.writes) {
    if (w.reg < 0xB0 || w.reg > 0xB8) continue;
    const bool key = (w.value & 0x20) != 0;
    if (key && !keyed[w.reg - 0xB0]) {
      const double bus = 1000 * pc::Seconds(w.writtenAt - w.tickAt);
      busMax = std::max(busMax, bus);
      fromTick.push_back(
          1000 * (live_player::HandedOverAt(trace.requests, w.frame, stats.deviceRate) - pc::Seconds(w.tickAt)));
    }
    keyed[w.reg - 0xB0] = key;
  }
  std::sort(fromTick.begin(), fromTick.end());
  const auto tickAt = [&](double p) {
    return fromTick[static_cast<std::size_t>(p * static_cast<double>(fromTick.size() - 1))];
  };
  std::printf(
      "from the tick: median %.2f ms; 99%% %.2f; all %.2f..%.2f (bus time in the tick up to %.2f ms); "
      "heard at most %.2f ms after the tick\n",
      tickAt(0.5), tickAt(0.99), fromTick.front(), fromTick.back(), busMax, fromTick.back() + stats.bufferLatencyMs);
  std::printf("requests: %llu, worst gap %.1f ms, worst %.2f ms off the tracked clock\n",
              static_cast<unsigned long long>(stats.callbacks), stats.worstCallbackGapMs, stats.worstTrackingErrorMs);
  std::printf("writes: %llu, late %llu (worst %.2f ms); stalls %llu\n",
              static_cast<unsigned long long>(stats.writesQueued), static_cast<unsigned long long>(stats.writesLate),
              stats.worstLatenessMs, static_cast<unsigned long long>(stats.stalls));
  return 0;
}
