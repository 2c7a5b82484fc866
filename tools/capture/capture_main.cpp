// seedsprout-capture: runs the unchanged intro on the virtual PC and writes
// what a viewer would have seen, frame by frame, deterministically.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "music/songdata.h"
#include "platform/opl2/opl2_chip.h"
#include "platform/virtual_machine.h"
#include "tools/capture/audio_outputs.h"
#include "tools/capture/image.h"
#include "tools/capture/options.h"
#include "tools/capture/output_file.h"
#include "tools/capture/report.h"
#include "tools/capture/y4m.h"

namespace {

constexpr int ToolError = 2;
constexpr std::int64_t ShowLength = 7601;  // ticks, for the progress bar
constexpr std::uint16_t EnterKey = 0x1C0D;
// The sound captured after the program's last access to the card: 50 ms.
constexpr pc::Time SoundAfterTheEnd = pc::TimeUnitsPerSecond / 20;

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-capture: %s\n", message.c_str());
  return ToolError;
}

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO)) {}
  void Update(std::int64_t tick) {
    if (!enabled_ || tick / 38 == shown_) return;
    shown_ = tick / 38;
    const int percent = static_cast<int>(std::min<std::int64_t>(100, tick * 100 / ShowLength));
    const int filled = percent * 40 / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%  tick %lld of %lld", std::string(filled, '#').c_str(),
                 std::string(40 - filled, ' ').c_str(), percent, static_cast<long long>(tick),
                 static_cast<long long>(ShowLength));
    std::fflush(stderr);
  }
  void Done() {
    if (enabled_ && shown_ >= 0) std::fputc('\n', stderr);
  }

 private:
  bool enabled_;
  std::int64_t shown_ = -1;
};

struct PendingSnapshot {
  capture::Snapshot request;
  std::unique_ptr<capture::OutputFile> file;
  bool taken = false;
};

}  // namespace

int main(int argc, char** argv) {
  capture::Options options;
  std::string error;
  if (!capture::ParseOptions(argc, argv, options, error)) return Fail(error);
  if (options.help) {
    std::fputs(capture::Usage, stdout);
    return 0;
  }

  // Every output is opened before the show starts, so that a file that
  // cannot be written is reported at once.
  capture::OutputFile videoFile, reportFile, audioFile, vgmFile;
  std::unique_ptr<capture::Y4mWriter> video;
  if (!options.video.empty()) {
    if (!videoFile.Open(options.video, error)) return Fail(error);
    video = std::make_unique<capture::Y4mWriter>(videoFile);
  }
  if (!options.report.empty() && !reportFile.Open(options.report, error)) return Fail(error);
  std::unique_ptr<capture::WavOutput> audio;
  if (!options.audio.empty()) {
    if (!audioFile.Open(options.audio, error)) return Fail(error);
    audio = std::make_unique<capture::WavOutput>(audioFile, options.audioRate);
  }
  std::unique_ptr<capture::VgmOutput> vgm;
  if (!options.vgm.empty()) {
    if (!vgmFile.Open(options.vgm, error)) return Fail(error);
    vgm = std::make_unique<capture::VgmOutput>(vgmFile, capture::ShowTag(SongData, SongSize));
  }
  std::vector<PendingSnapshot> snapshots;
  for (const capture::Snapshot& s : options.snapshots) {
    auto file = std::make_unique<capture::OutputFile>();
    if (!file->Open(s.path, error)) return Fail(error);
    snapshots.push_back(PendingSnapshot{s, std::move(file)});
  }

  pc::VirtualMachine machine;
  // The synthesiser is always there, so that the status register and the
  // timers answer as the chip does, whether or not the sound is kept.
  opl2::Opl2Chip chip;
  chip.SetSink(audio.get());
  chip.SetListener(vgm.get());
  machine.SetOpl2(&chip);
  capture::StepRecorder steps;
  ProgressBar progress(options.progress);
  bool videoFailed = false;
  bool keyPushed = false;

  machine.onStep = [&](const char* name) { steps.Step(name, CurrentTick(), machine.VideoWrites()); };
  machine.onTimerInterrupt = [&] {
    const std::int64_t tick = CurrentTick();
    if (options.keyAt && !keyPushed && tick >= *options.keyAt) {
      machine.PushKeystroke(EnterKey);
      keyPushed = true;
    }
    progress.Update(tick);
  };
  if (options.keyAt && *options.keyAt <= 0) {
    machine.PushKeystroke(EnterKey);
    keyPushed = true;
  }
  if (video || !snapshots.empty()) {
    machine.onDisplayedFrame = [&](const pc::DisplayedFrame& frame) {
      if (video && !videoFailed && !video->WriteFrame(frame)) videoFailed = true;
      for (PendingSnapshot& s : snapshots) {
        if (s.taken || CurrentTick() <= s.request.tick) continue;
        s.taken = true;
        std::string pngError;
        if (!capture::WritePng(s.file->Stream(), capture::FrameToRgb(frame), pngError)) videoFailed = true;
      }
    };
  }

  int exitCode = 0;
  try {
    exitCode = machine.Run(&DemoMain);
  } catch (const pc::ProgramHung& hung) {
    progress.Done();
    return Fail("the show did not end within " + std::to_string(static_cast<long long>(pc::Seconds(hung.at))) +
                " simulated seconds");
  }
  progress.Done();
  // The sound goes on until the program has ended and its last access to
  // the card is over (the engine's reset takes 8 ms of bus time), and a
  // little after: the engine's last act is to silence the chip, and the
  // files should hold that silence rather than stop in the middle of the
  // last notes.
  const pc::Time soundEnd = std::max(machine.Now(), machine.CardBusTime()) + SoundAfterTheEnd;
  chip.RenderUntil(soundEnd);
  const std::int64_t endTick = CurrentTick();
  steps.Finish(endTick, machine.VideoWrites());

  for (PendingSnapshot& s : snapshots) {
    if (!s.taken) {
      return Fail("no frame was displayed after tick " + std::to_string(s.request.tick) + " for " +
                  s.request.path + " (the show ended at tick " + std::to_string(endTick) + ")");
    }
    if (!s.file->Commit(error)) return Fail(error);
  }
  if (video) {
    if (videoFailed) return Fail("cannot write " + options.video);
    if (!videoFile.Commit(error)) return Fail(error);
  }
  if (audio) {
    // The card's gain leaves the show's music room below full scale; a
    // sound that still reaches it is said so, not silently flattened.
    if (chip.Output().Clipped() > 0) {
      std::fprintf(stderr, "seedsprout-capture: %llu samples clipped at the card's output\n",
                   static_cast<unsigned long long>(chip.Output().Clipped()));
    }
    if (!audio->Finish()) return Fail("cannot write " + options.audio);
    if (!audioFile.Commit(error)) return Fail(error);
  }
  if (vgm) {
    if (!vgm->Finish(soundEnd)) return Fail("cannot write " + options.vgm);
    if (!vgmFile.Commit(error)) return Fail(error);
  }
  if (!options.report.empty()) {
    capture::Report report;
    report.exitCode = exitCode;
    report.stdoutText = machine.Stdout();
    report.finalTick = steps.ShutdownTick() >= 0 ? steps.ShutdownTick() : endTick;
    report.frames = machine.DisplayedFrames();
    report.scenes = steps.Steps();
    const std::string json = capture::ToJson(report);
    reportFile.Write(json.data(), json.size());
    if (!reportFile.Commit(error)) return Fail(error);
  }
  return exitCode;
}
