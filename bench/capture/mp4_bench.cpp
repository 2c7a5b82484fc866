// The whole show to an MP4, as a user makes it: seedsprout-capture --mp4,
// from start to a finished file (the capture and ffmpeg's encoding, which
// run side by side). One run, it takes a minute or two. Outside the timed
// part, ffprobe decodes the file: a run that leaves a file with other
// streams, size, frame rate, frame count or length than the show's is an
// error, not a figure.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child_process.h"

namespace {

double Field(const std::string& text, const std::string& key, std::size_t from = 0) {
  const auto at = text.find(key, from);
  return at == std::string::npos ? -1 : std::stod(text.substr(at + key.size()));
}

// "" when the file is the show as it should play back, else what is wrong.
std::string CheckPlayback(const std::string& mp4, const std::string& report, benchmark::State& state) {
  std::ifstream in(report);
  const std::string json{std::istreambuf_iterator<char>(in), {}};
  const long frames = static_cast<long>(Field(json, "\"frames\": "));
  if (frames <= 0) return "no frame count in the report";
  const std::string probe = Shell(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_name,width,height,pix_fmt,color_space,r_frame_rate,sample_rate,nb_read_frames,duration "
      "-of compact '" +
      mp4 + "' 2>&1");
  const std::string video =
      "stream|codec_name=h264|width=1600|height=1200|pix_fmt=yuv420p|color_space=smpte170m|"
      "r_frame_rate=70/1|duration=";
  const std::string audio = "stream|codec_name=aac|sample_rate=48000|r_frame_rate=0/0|duration=";
  const auto videoAt = probe.find(video), audioAt = probe.find(audio);
  if (videoAt != 0 || audioAt == std::string::npos) return "unexpected streams: " + probe;
  const double videoSeconds = Field(probe, "duration=", videoAt), audioSeconds = Field(probe, "duration=", audioAt);
  if (Field(probe, "nb_read_frames=", videoAt) != frames) return "not every frame decodes: " + probe;
  if (std::abs(videoSeconds - frames / 70.0) > 0.02) return "the pictures' length is off: " + probe;
  if (std::abs(audioSeconds - videoSeconds) > 0.1) return "the sound's length is off: " + probe;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["video_s"] = videoSeconds;
  state.counters["audio_s"] = audioSeconds;
  return "";
}

void WholeShowToMp4(benchmark::State& state) {
  const std::string base =
      (std::filesystem::temp_directory_path() / ("seedsprout-bench-" + std::to_string(getpid()))).string();
  const std::string file = base + ".mp4", report = base + ".json";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execl(SEEDSPROUT_CAPTURE, SEEDSPROUT_CAPTURE, "--mp4", file.c_str(), "--report", report.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the capture did not end with 0");
    } else if (const std::string wrong = CheckPlayback(file, report, state); !wrong.empty()) {
      state.SkipWithError(wrong.c_str());
    }
    if (std::filesystem::exists(file))
      state.counters["mp4_bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
    std::filesystem::remove(report);
  }
  // The show lasts 7601 ticks of 20 ms.
  state.counters["x_real_time"] = benchmark::Counter(152.02 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(WholeShowToMp4)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
