// seedsprout-capture: runs the unchanged intro on the virtual PC and writes
// what a viewer would have seen, frame by frame, deterministically.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "formats/png.h"
#include "formats/y4m.h"
#include "music/songdata.h"
#include "platform/printable.h"
#include "platform/virtual/virtual_card.h"
#include "platform/virtual/virtual_machine.h"
#include "tools/capture/audio_outputs.h"
#include "tools/capture/mp4.h"
#include "tools/capture/options.h"
#include "tools/capture/output_file.h"
#include "tools/capture/progress.h"
#include "tools/capture/report.h"
#include "tools/common/options.h"

namespace {

using output::ToolError;
constexpr std::int64_t ShowLength = 7601;  // ticks, for the progress bar
constexpr std::uint16_t EnterKey = 0x1C0D;
// The sound captured after the program's last access to the card: 50 ms.
constexpr pc::Time SoundAfterTheEnd = pc::TimeUnitsPerSecond / 20;

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-capture: %s\n", pc::Printable(message).c_str());
  return ToolError;
}

// Why writing to file failed: what finishing it reports (the system's
// reason for the failed write), or else what the writer said.
std::string WriteError(capture::OutputFile& file, const std::string& fallback) {
  std::string error;
  if (!file.Finish(error)) return error;
  return "cannot write " + file.Name() + ": " + fallback;
}

// The chip's samples to two outputs.
class TwoSinks final : public pc::SampleSink {
 public:
  TwoSinks(pc::SampleSink* a, pc::SampleSink* b) : a_(a), b_(b) {}
  void ChipSamples(const std::int16_t* samples, std::size_t count) override {
    a_->ChipSamples(samples, count);
    b_->ChipSamples(samples, count);
  }

 private:
  pc::SampleSink *a_, *b_;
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
  if (options.help || options.version) {
    std::fputs(options.message.c_str(), stdout);
    if (options.version) std::fputc('\n', stdout);
    return output::FinishStandardOutput("seedsprout-capture", 0);
  }

  // Every output is checked and opened before the show starts, so that a
  // file that cannot be written is reported at once and nothing is kept.
  std::vector<output::NamedFile> outputs;
  for (const auto& [what, path] : {std::pair{"--video", &options.video}, std::pair{"--report", &options.report},
                                   std::pair{"--audio", &options.audio}, std::pair{"--chip-audio", &options.chipAudio},
                                   std::pair{"--vgm", &options.vgm}, std::pair{"--mp4", &options.mp4}}) {
    if (!path->empty()) outputs.push_back({what, *path});
  }
  for (const capture::Snapshot& s : options.snapshots) outputs.push_back({"--snapshot", s.path});
  if (!output::CheckDistinct(outputs, {}, error)) return Fail(error);
  capture::OutputFile videoFile, reportFile, audioFile, chipAudioFile, vgmFile;
  std::unique_ptr<formats::Y4mWriter> video;
  if (!options.video.empty()) {
    if (!videoFile.Open(options.video, error)) return Fail(error);
    video = std::make_unique<formats::Y4mWriter>(videoFile);
  }
  if (!options.report.empty() && !reportFile.Open(options.report, error)) return Fail(error);
  std::unique_ptr<capture::WavOutput> audio;
  if (!options.audio.empty()) {
    if (!audioFile.Open(options.audio, error)) return Fail(error);
    audio = std::make_unique<capture::WavOutput>(audioFile, options.audioRate);
  }
  std::unique_ptr<capture::WavOutput> chipAudio;
  if (!options.chipAudio.empty()) {
    if (!chipAudioFile.Open(options.chipAudio, error)) return Fail(error);
    chipAudio = std::make_unique<capture::WavOutput>(chipAudioFile, opl2::SampleRate);
  }
  std::unique_ptr<capture::VgmOutput> vgm;
  if (!options.vgm.empty()) {
    if (!vgmFile.Open(options.vgm, error)) return Fail(error);
    vgm = std::make_unique<capture::VgmOutput>(vgmFile, capture::ShowTag(SongData, SongSize));
  }
  capture::OutputFile mp4File;
  std::unique_ptr<capture::Mp4Encoder> mp4;
  if (!options.mp4.empty()) {
    if (!mp4File.Open(options.mp4, error)) return Fail(error);
    mp4 = std::make_unique<capture::Mp4Encoder>();
    std::fflush(mp4File.Stream());
    if (!mp4->Start(::fileno(mp4File.Stream()), error)) return Fail(error);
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
  pc::VirtualCard chip;
  TwoSinks bothSoundOutputs(audio.get(), mp4.get());
  chip.SetSink(audio && mp4 ? &bothSoundOutputs : audio ? static_cast<pc::SampleSink*>(audio.get()) : mp4.get());
  chip.SetChipSink(chipAudio.get());
  chip.SetListener(vgm.get());
  machine.SetOpl2(&chip);
  capture::StepRecorder steps;
  std::optional<capture::Progress> progress;
  if (options.progress) progress.emplace(stderr, ::isatty(STDERR_FILENO) != 0, ShowLength);
  bool videoFailed = false;
  std::string snapshotError;
  bool keyPushed = false;

  machine.onStep = [&](const char* name) {
    steps.Step(name, CurrentTick(), machine.VideoWrites(), pc::Seconds(machine.Now()));
  };
  machine.onTimerInterrupt = [&] {
    const std::int64_t tick = CurrentTick();
    if (options.keyAt && !keyPushed && tick >= *options.keyAt) {
      machine.PushKeystroke(EnterKey);
      keyPushed = true;
    }
    if (progress) progress->Update(tick);
  };
  if (options.keyAt && *options.keyAt <= 0) {
    machine.PushKeystroke(EnterKey);
    keyPushed = true;
  }
  bool mp4Failed = false;
  if (video || mp4 || !snapshots.empty()) {
    machine.onDisplayedFrame = [&](const pc::DisplayedFrame& frame) {
      if (video && !videoFailed && !video->WriteFrame(frame)) videoFailed = true;
      if (mp4 && !mp4Failed) {
        // The sound up to this frame goes first: the chip is otherwise only
        // heard up to its last register access, and ffmpeg, which takes the
        // two streams side by side, would wait for it while the frames
        // pile up.
        chip.RenderUntil(machine.Now());
        if (!mp4->WriteFrame(frame)) mp4Failed = true;
      }
      for (PendingSnapshot& s : snapshots) {
        if (s.taken || CurrentTick() <= s.request.tick) continue;
        s.taken = true;
        std::string pngError;
        if (!formats::WritePng(s.file->Stream(), formats::FrameToRgb(frame), pngError) && snapshotError.empty()) {
          snapshotError = "cannot write " + s.file->Path() + ": " + pngError;
        }
      }
    };
  }

  int exitCode = 0;
  try {
    exitCode = machine.Run(&DemoMain);
  } catch (const pc::ProgramHung& hung) {
    if (progress) progress->Stop();
    return Fail("the show did not end within " + std::to_string(static_cast<long long>(pc::Seconds(hung.at))) +
                " simulated seconds");
  }
  if (progress) progress->Done();
  // The sound goes on until the program has ended and its last access to
  // the card is over (the engine's reset takes 8 ms of bus time), and a
  // little after: the engine's last act is to silence the chip, and the
  // files should hold that silence rather than stop in the middle of the
  // last notes.
  const pc::Time soundEnd = std::max(machine.Now(), machine.CardBusTime()) + SoundAfterTheEnd;
  chip.RenderUntil(soundEnd);
  const std::int64_t endTick = CurrentTick();
  steps.Finish(endTick, machine.VideoWrites(), pc::Seconds(machine.Now()));

  for (PendingSnapshot& s : snapshots) {
    if (!s.taken) {
      return Fail("no frame was displayed after tick " + std::to_string(s.request.tick) + " for " + s.request.path +
                  " (the show ended at tick " + std::to_string(endTick) + ")");
    }
  }
  if (!snapshotError.empty()) return Fail(snapshotError);
  if (videoFailed) return Fail(WriteError(videoFile, "write failed"));
  // ffmpeg's own message says what went wrong when it stopped early.
  if (mp4 && !mp4->Finish(error)) return Fail("cannot write " + mp4File.Name() + ": " + error);
  if (audio) {
    // The card's gain leaves the show's music room below full scale; a
    // sound that still reaches it is said so, not silently flattened.
    if (chip.Output().Clipped() > 0) {
      std::fprintf(stderr, "seedsprout-capture: %llu samples clipped at the card's output\n",
                   static_cast<unsigned long long>(chip.Output().Clipped()));
    }
    if (!audio->Finish()) return Fail(WriteError(audioFile, "write failed"));
  }
  if (chipAudio && !chipAudio->Finish()) return Fail(WriteError(chipAudioFile, "write failed"));
  if (vgm && !vgm->Finish(soundEnd)) return Fail(WriteError(vgmFile, "write failed"));
  if (!options.report.empty()) {
    capture::Report report;
    report.version = options::Version();
    report.exitCode = exitCode;
    report.stdoutText = machine.Stdout();
    report.finalTick = steps.ShutdownTick() >= 0 ? steps.ShutdownTick() : endTick;
    report.frames = machine.DisplayedFrames();
    report.scenes = steps.Steps();
    const std::string json = capture::ToJson(report);
    reportFile.Write(json.data(), json.size());
  }

  // Everything on disk first, then every name: a failure on the way (a
  // full disk) leaves each target as it was.
  std::vector<capture::OutputFile*> files;
  for (PendingSnapshot& s : snapshots) files.push_back(s.file.get());
  for (capture::OutputFile* f : {&videoFile, &audioFile, &chipAudioFile, &vgmFile, &mp4File, &reportFile}) {
    if (f->Stream()) files.push_back(f);
  }
  for (capture::OutputFile* f : files) {
    if (!f->Finish(error)) return Fail(error);
  }
  for (capture::OutputFile* f : files) {
    if (!f->Commit(error)) return Fail(error);
  }
  return exitCode;
}
