// The whole show to an MP4, as a user makes it: seedsprout-capture --mp4,
// from start to a finished file (the capture and ffmpeg's encoding, which
// run side by side), at every size and rate. One run each, they take from
// half a minute to a few minutes. Besides the wall time: the CPU time of
// the capture and ffmpeg together, the largest process's peak memory and
// the file's size. Outside the timed part, ffprobe decodes the file: a run
// that leaves a file with other streams, size, frame rate, frame count or
// length than the show's is an error, not a figure; and every decoded
// frame is compared with the exact frame it shows (the capture's own
// frames, converted as the MP4 output converts them), for the PSNR of
// each plane. On two cores: taskset -c 0,1 build/bench/capture/mp4_bench.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/capture/mp4.h"
#include "tools/capture/yuv420.h"

#include "support/child_process.h"

namespace {

double Field(const std::string& text, const std::string& key, std::size_t from = 0) {
  const auto at = text.find(key, from);
  return at == std::string::npos ? -1 : std::stod(text.substr(at + key.size()));
}

// "" when the file is the show as it should play back, else what is wrong.
std::string CheckPlayback(const std::string& mp4, const std::string& report, capture::VideoSize size, int fps,
                          benchmark::State& state) {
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
      "stream|codec_name=h264|width=" + std::to_string(size.width) + "|height=" + std::to_string(size.height) +
      "|pix_fmt=yuv420p|color_space=smpte170m|r_frame_rate=" + std::to_string(fps) + "/1|duration=";
  const std::string audio = "stream|codec_name=aac|sample_rate=48000|r_frame_rate=0/0|duration=";
  const auto videoAt = probe.find(video), audioAt = probe.find(audio);
  if (videoAt != 0 || audioAt == std::string::npos) return "unexpected streams: " + probe;
  const double videoSeconds = Field(probe, "duration=", videoAt), audioSeconds = Field(probe, "duration=", audioAt);
  const long outputs = (frames * fps + 69) / 70;
  if (Field(probe, "nb_read_frames=", videoAt) != outputs) return "not every frame decodes: " + probe;
  if (std::abs(videoSeconds - frames / 70.0) > 0.02) return "the pictures' length is off: " + probe;
  if (std::abs(audioSeconds - videoSeconds) > 0.1) return "the sound's length is off: " + probe;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["video_s"] = videoSeconds;
  state.counters["audio_s"] = audioSeconds;
  return "";
}

// Every decoded frame against the exact frame on screen at its instant:
// the PSNR of Y, Cb and Cr over the whole show, in dB.
void MeasurePsnr(const std::string& mp4, capture::VideoSize size, int fps, benchmark::State& state) {
  std::FILE* exact = ::popen(("'" + std::string(SEEDSPROUT_CAPTURE) + "' --video -").c_str(), "r");
  std::FILE* decoded =
      ::popen(("ffmpeg -v error -i '" + mp4 + "' -f rawvideo -pix_fmt yuv420p - 2>/dev/null").c_str(), "r");
  const capture::Yuv420Scaler scaler(size);
  const std::size_t luma = static_cast<std::size_t>(size.width) * size.height;
  std::vector<std::uint8_t> source(3 * 64000), reference(scaler.FrameBytes()), frame(scaler.FrameBytes());
  double squared[3] = {0, 0, 0};
  std::uint64_t shown = 0, compared = 0;
  char line[256];
  bool ok = exact && decoded && std::fgets(line, sizeof line, exact);
  for (std::uint64_t k = 0; ok && std::fread(frame.data(), 1, frame.size(), decoded) == frame.size(); ++k) {
    // The displayed frame on screen at output frame k's instant.
    const std::uint64_t wanted = k * 70 / static_cast<std::uint64_t>(fps);
    while (ok && shown <= wanted) {
      ok = std::fgets(line, sizeof line, exact) && std::fread(source.data(), 1, source.size(), exact) == source.size();
      ++shown;
    }
    if (!ok) break;
    scaler.Scale(source.data(), reference.data());
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const double d = static_cast<double>(frame[i]) - reference[i];
      squared[i < luma ? 0 : i < luma * 5 / 4 ? 1 : 2] += d * d;
    }
    ++compared;
  }
  if (exact) ::pclose(exact);
  if (decoded) ::pclose(decoded);
  if (!ok || compared == 0) {
    state.SkipWithError("the frames could not be compared");
    return;
  }
  const char* names[3] = {"psnr_y", "psnr_cb", "psnr_cr"};
  for (int p = 0; p < 3; ++p) {
    const double samples = static_cast<double>(compared) * (p == 0 ? luma : luma / 4);
    state.counters[names[p]] = squared[p] == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / squared[p]);
  }
}

// Arguments: the index of the size in capture::VideoSizes, the rate.
void WholeShowToMp4(benchmark::State& state) {
  const capture::VideoSize size = capture::VideoSizes[state.range(0)];
  const int fps = static_cast<int>(state.range(1));
  const std::string sizeText = std::to_string(size.width) + "x" + std::to_string(size.height);
  const std::string base =
      (std::filesystem::temp_directory_path() / ("seedsprout-bench-" + std::to_string(getpid()))).string();
  const std::string file = base + ".mp4", report = base + ".json";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execl(SEEDSPROUT_CAPTURE, SEEDSPROUT_CAPTURE, "--mp4", file.c_str(), "--size", sizeText.c_str(), "--fps",
            std::to_string(fps).c_str(), "--report", report.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    // The capture's own use and that of ffmpeg, which it waits for.
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    state.counters["cpu_s"] = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    state.counters["peak_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the capture did not end with 0");
    } else if (const std::string wrong = CheckPlayback(file, report, size, fps, state); !wrong.empty()) {
      state.SkipWithError(wrong.c_str());
    } else {
      MeasurePsnr(file, size, fps, state);
    }
    if (std::filesystem::exists(file))
      state.counters["mp4_bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
    std::filesystem::remove(report);
  }
  // The show lasts 7601 ticks of 20 ms.
  state.counters["x_real_time"] = benchmark::Counter(152.02 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(WholeShowToMp4)
    ->ArgNames({"size", "fps"})
    ->ArgsProduct({{0, 1, 2}, {70, 60}})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
