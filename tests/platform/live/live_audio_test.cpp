// The live sound path through SDL's disk audio driver: a player on the
// timer interrupt plays notes, and every note is heard the scheduled time
// after the tick that wrote it. And the show's sound in a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/live/live_card.h"
#include "platform/pc.h"
#include "support/live_player.h"

extern char** environ;

namespace {

// A file of this process's own, so that runs side by side do not meet;
// in memory where there is a memory file system, so that the disk audio
// driver's writes never wait for a busy disk (the driver would then ask
// for its next buffer late, and that would count as a stall).
std::string TempFile(const char* name) {
  const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : ::testing::TempDir();
  return dir + "seedsprout_" + std::to_string(getpid()) + "_" + name;
}

std::vector<std::int16_t> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// The live sound path on SDL's disk driver for 20 seconds: every note
// the player keys reaches the device the scheduled latency after its
// tick, and the device gets the sound. (How steady that latency stays
// over a whole show, under load, is measured by the live latency
// benchmark; a test cannot hold a shared machine to milliseconds.)
TEST(LiveAudio, EveryNoteReachesTheDeviceAfterTheScheduledLatency) {
  const std::string file = TempFile("live_audio.raw");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  constexpr int Ticks = 1000;
  const live_player::Played played = live_player::Play(Ticks, 1 << 17);
  ASSERT_EQ(played.code, 0);
  const pc::LiveCardStats& stats = played.stats;
  const pc::LiveCardTrace& trace = played.trace;
  ASSERT_TRUE(stats.deviceOpen);
  ASSERT_EQ(stats.deviceChannels, 1);
  // The presence test answers at once on the program's side.
  EXPECT_EQ(live_player::presenceStatus & 0x40, 0);
  // What the latency is made of stays within the 30 ms a listener would
  // call immediate.
  EXPECT_LE(stats.schedulingLatencyMs + stats.bufferLatencyMs, 30.0);

  ASSERT_LT(trace.writes.size(), std::size_t{1} << 17);
  ASSERT_GT(trace.requests.size(), 100u);
  std::vector<double> latencies = live_player::KeyOnLatencies(trace, stats.deviceRate);
  // Every note, plus the first slide on each channel before its first
  // note (a slide writes the key bit too).
  EXPECT_GE(static_cast<int>(latencies.size()), live_player::NotesIn(Ticks));
  EXPECT_LE(static_cast<int>(latencies.size()), live_player::NotesIn(Ticks) + 9);
  ASSERT_FALSE(latencies.empty());
  std::sort(latencies.begin(), latencies.end());
  const double median = latencies[latencies.size() / 2];
  std::printf(
      "live audio: %zu notes, tick to device: median %.2f ms (scheduled %.2f), %.2f..%.2f; "
      "%llu late writes, %llu stalls\n",
      latencies.size(), median, stats.schedulingLatencyMs, latencies.front(), latencies.back(),
      static_cast<unsigned long long>(stats.writesLate), static_cast<unsigned long long>(stats.stalls));
  // The mapping from the machine's clock to the device's is right when
  // the typical note arrives as scheduled: a wrong mapping is off by a
  // request (10 ms) or drifts away over the run.
  EXPECT_NEAR(median, stats.schedulingLatencyMs, 2.0);

  // And the sound is in the file: all of it, and not silent.
  const auto s = ReadRaw(file);
  EXPECT_NEAR(static_cast<double>(s.size()), static_cast<double>(stats.framesPlayed), 4.0 * stats.deviceBufferFrames);
  double sum = 0;
  for (std::int16_t v : s) sum += static_cast<double>(v) * v;
  EXPECT_GT(std::sqrt(sum / static_cast<double>(std::max<std::size_t>(s.size(), 1))), 300.0);
  std::remove(file.c_str());
}

// The root mean square of s[from, to), 0 for an empty stretch.
double Rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  to = std::min(to, s.size());
  if (from >= to) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(LiveAudio, TheShowsSoundReachesTheDevice) {
  // What the show sounds like, from the capture tool on the virtual machine.
  // Its first six seconds are enough: a key at tick 300 ends it in the
  // dissolve.
  const std::string reference = TempFile("show_reference.wav");
  ASSERT_EQ(
      std::system((std::string(SEEDSPROUT_CAPTURE) + " --key-at 300 --audio " + reference + " 2>/dev/null").c_str()),
      0);
  std::vector<std::int16_t> expected = ReadRaw(reference);
  ASSERT_GT(expected.size(), 22u);
  expected.erase(expected.begin(), expected.begin() + 22);  // the 44-byte header

  // The show in a window on SDL's dummy video driver, its sound on the
  // disk driver, ended by SIGTERM after a few seconds.
  const std::string file = TempFile("live_show.raw");
  const std::string out = TempFile("live_show_stdout.txt");
  std::remove(file.c_str());
  std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "SDL_", 4) != 0) env.push_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char program[] = SEEDSPROUT_LIVE_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream text(out);
  const std::string printed((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  EXPECT_NE(printed.find("Kiitos!"), std::string::npos);

  // The device was fed all along: about as many samples as the show ran
  // (the disk driver's clock runs a few percent fast).
  const auto s = ReadRaw(file);
  EXPECT_GT(static_cast<double>(s.size()), 0.8 * (seconds - 1.0) * 48000);
  EXPECT_LT(static_cast<double>(s.size()), 1.1 * seconds * 48000);
  // And it got the show's sound: as loud as the capture over the same
  // seconds, or silent where the show is (a song without notes). The
  // level, not the samples: the live run's timing is the wall clock's.
  const std::size_t from = 48000 / 2, to = 4 * 48000;
  const double want = Rms(expected, from, to), got = Rms(s, from, to);
  std::printf("live show: %.1f s, %zu samples on the device; level %.0f, the capture's %.0f over 0.5..4 s\n", seconds,
              s.size(), got, want);
  if (want == 0) {
    EXPECT_EQ(got, 0) << "the show is silent here, the device was not";
  } else {
    EXPECT_GT(got, 0) << "the show plays, the device heard nothing";
    EXPECT_NEAR(20 * std::log10(got / want), 0.0, 3.0);
  }
  std::remove(reference.c_str());
  std::remove(file.c_str());
  std::remove(out.c_str());
}

}  // namespace
