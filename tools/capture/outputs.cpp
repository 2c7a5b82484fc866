#include "tools/capture/outputs.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "driver/timing.h"
#include "formats/png.h"
#include "formats/y4m.h"
#include "music/songdata.h"
#include "tools/capture/audio_outputs.h"
#include "tools/capture/mp4.h"
#include "tools/common/options.h"

namespace capture {

bool Output::Open(std::string& error) { return file_.Open(path_, error); }

std::string Output::WriteError(const std::string& fallback) {
  std::string error;
  if (!file_.Finish(error)) return error;
  return "cannot write " + file_.Name() + ": " + fallback;
}

namespace {

// A picture of one displayed frame, as a PNG: the first one its subclass
// says is the one.
class PictureOutput : public Output {
 public:
  using Output::Output;
  unsigned Takes() const override { return Frames; }

 protected:
  void Take(const pc::DisplayedFrame& frame) {
    taken_ = true;
    std::string pngError;
    if (!formats::WritePng(file_.Stream(), formats::FrameToRgb(frame), pngError)) {
      error_ = "cannot write " + file_.Path() + ": " + pngError;
    }
  }
  // `missing` says which frame never came.
  bool FinishPicture(const std::string& missing, const ShowEnd& end, std::string& error) {
    if (!taken_) {
      error = missing + " for " + Path() + " (the show ended at tick " + std::to_string(end.endTick) + ")";
      return false;
    }
    error = error_;
    return error_.empty();
  }
  bool taken_ = false;

 private:
  std::string error_;
};

// --snapshot TICK=FILE.png: the first frame displayed after TICK.
class SnapshotOutput final : public PictureOutput {
 public:
  explicit SnapshotOutput(const Snapshot& request) : PictureOutput("--snapshot", request.path), tick_(request.tick) {}
  void Frame(const pc::DisplayedFrame& frame, std::int64_t tick) override {
    if (!taken_ && tick > tick_) Take(frame);
  }
  bool Finish(const ShowEnd& end, std::string& error) override {
    return FinishPicture("no frame was displayed after tick " + std::to_string(tick_), end, error);
  }

 private:
  std::int64_t tick_;
};

// --frame-snapshot STEP:FRAME=FILE.png: the first frame displayed once
// FRAME frames have been put on the screen since step STEP began.
class FrameSnapshotOutput final : public PictureOutput {
 public:
  FrameSnapshotOutput(const FrameSnapshot& request, const Show& show)
      : PictureOutput("--frame-snapshot", request.path), request_(request), show_(show) {}
  void Frame(const pc::DisplayedFrame& frame, std::int64_t /*tick*/) override {
    if (taken_) return;
    const std::vector<StepRecord> steps = show_.steps.Steps();
    const auto step = static_cast<std::size_t>(request_.step);
    if (steps.size() <= step) return;
    if (show_.machine.VideoWrites() - steps[step].flipsBefore >= static_cast<std::uint64_t>(request_.frame)) {
      Take(frame);
    }
  }
  bool Finish(const ShowEnd& end, std::string& error) override {
    return FinishPicture("no frame " + std::to_string(request_.frame) + " was shown after step " +
                             std::to_string(request_.step) + " began",
                         end, error);
  }

 private:
  FrameSnapshot request_;
  Show show_;
};

// --video FILE.y4m: every displayed frame.
class VideoOutput final : public Output {
 public:
  explicit VideoOutput(const std::string& path) : Output("--video", path) {}
  unsigned Takes() const override { return Frames; }
  bool Open(std::string& error) override {
    if (!Output::Open(error)) return false;
    writer_ = std::make_unique<formats::Y4mWriter>(file_);
    return true;
  }
  void Frame(const pc::DisplayedFrame& frame, std::int64_t) override {
    if (!failed_ && !writer_->WriteFrame(frame)) failed_ = true;
  }
  bool Finish(const ShowEnd&, std::string& error) override {
    if (failed_) error = WriteError("write failed");
    return !failed_;
  }

 private:
  std::unique_ptr<formats::Y4mWriter> writer_;
  bool failed_ = false;
};

// The worker this process is, after a fork for a piece of the video;
// nothing in the capture itself.
class Segments;
Segments* segmentWorker = nullptr;

// The show's pictures encoded in pieces side by side, each by a process
// of its own: at the first frame of each piece the capture forks, and the
// copy goes on with the show from there, encoding the piece's frames and
// nothing else, while the capture runs on to the next piece without
// encoding anything (the show costs little next to its encoding). At the
// end the pieces are joined as they are, with the sound, into the file.
// As many pieces are encoded at once as there are processors to run them,
// each with a few frames in hand: memory stays a few frames a processor.
class Segments {
 public:
  Segments(VideoSettings settings, const Show& show) : settings_(std::move(settings)), show_(show) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) workers_ = std::max(1, CPU_COUNT(&cpus));
  }
  ~Segments() {
    // A worker's group is the worker and its encoder.
    for (const pid_t pid : running_) ::kill(-pid, SIGTERM);
    for (const pid_t pid : running_) Wait(pid);
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    for (const std::string& name : registered_) output::UnregisterTemporary(name);
  }

  bool Open(std::string& error) {
    if (!FfmpegFound(error) || !DescriptorsForFfmpeg(error)) return false;
    std::string pattern = (std::filesystem::temp_directory_path() / "seedsprout-capture-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      error = "--mp4 needs a temporary folder: " + std::string(std::strerror(errno));
      return false;
    }
    folder_ = pattern;
    Register(folder_, true);
    Register(SoundPath());
    // The join's list and messages (see JoinSegments).
    Register(SoundPath() + ".list");
    Register(SoundPath() + ".messages");
    sound_ = std::fopen(SoundPath().c_str(), "wb");
    if (!sound_) error = "cannot write " + SoundPath() + ": " + std::strerror(errno);
    return sound_ != nullptr;
  }

  void Frame(const pc::DisplayedFrame& frame) {
    if (seen_++ % PieceFrames != 0 || failed_) return;
    while (static_cast<int>(running_.size()) >= workers_) WaitOldest();
    const std::string piece = PiecePath(pieces_.size());
    pieces_.push_back(piece);
    Register(piece);
    Register(piece + ".error");
    // Nothing half-written may be copied into the worker.
    std::fflush(nullptr);
    const pid_t pid = output::ForkWorker();
    if (pid < 0) {
      failed_ = true;
      forkError_ = std::strerror(errno);
    } else if (pid > 0) {
      running_.push_back(pid);
    } else {
      BecomeWorker(piece, frame);
    }
  }

  void Samples(const std::int16_t* samples, std::size_t count) {
    resampler_.Process(samples, count, pending_);
    WriteSound();
  }

  bool Finish(int outputFd, std::string& error) {
    resampler_.Flush(pending_);
    WriteSound();
    const bool soundWritten = std::fclose(sound_) == 0 && !soundFailed_;
    sound_ = nullptr;
    while (!running_.empty()) WaitOldest();
    if (failed_) {
      error = !forkError_.empty() ? "cannot start a worker: " + forkError_ : PieceError();
      return false;
    }
    if (!soundWritten) {
      error = "cannot write " + SoundPath() + ": write failed";
      return false;
    }
    return JoinSegments(pieces_, SoundPath(), settings_, outputFd, error);
  }

  // In a worker: the next frame of the show.
  void WorkerFrame(const pc::DisplayedFrame& frame) {
    if (seen_ == end_) EndWorker();
    ++seen_;
    if (!encoder_->WriteFrame(frame)) EndWorker();
  }

  // In a worker: the piece is complete (or the show has ended).
  [[noreturn]] void EndWorker() {
    std::string error;
    const bool ok = encoder_->Finish(error);
    if (!ok) SayWhy(error);
    // Nothing of the capture's own is finished or flushed here: its files
    // are the capture's.
    ::_exit(ok ? 0 : 1);
  }

 private:
  static constexpr std::uint64_t PieceFrames = 700;  // ten seconds

  std::string SoundPath() const { return folder_ + "/sound.raw"; }
  std::string PiecePath(std::size_t k) const {
    char name[32];
    std::snprintf(name, sizeof name, "/piece-%04zu.mp4", k);
    return folder_ + name;
  }

  void BecomeWorker(const std::string& piece, const pc::DisplayedFrame& frame) {
    segmentWorker = this;
    // The capture's own messages (its progress) are the capture's: the
    // worker says what went wrong in a file beside its piece.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    running_.clear();
    show_.chip.SetSink(nullptr);
    show_.chip.SetChipSink(nullptr);
    show_.chip.SetListener(nullptr);
    show_.machine.onSetVideoMode = [this](std::uint8_t mode) {
      if (mode != pc::GraphicsMode) EndWorker();
    };
    VideoSettings settings = settings_;
    settings.segment = true;
    settings.firstFrame = seen_ - 1;
    end_ = seen_ - 1 + PieceFrames;
    seen_ -= 1;
    encoder_ = std::make_unique<Mp4Encoder>(settings);
    const int fd = ::open(piece.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string error;
    if (fd < 0) error = "cannot write " + piece + ": " + std::strerror(errno);
    if (fd < 0 || !encoder_->Start(fd, error)) {
      SayWhy(error);
      ::_exit(1);
    }
    WorkerFrame(frame);
  }

  // In a worker: what went wrong, for the capture to say.
  void SayWhy(const std::string& error) const {
    if (std::FILE* f = std::fopen((pieces_.back() + ".error").c_str(), "w")) {
      std::fputs(error.c_str(), f);
      std::fclose(f);
    }
  }

  void WriteSound() {
    // fwrite takes no null buffer, even for nothing.
    if (pending_.empty()) return;
    const std::vector<std::uint8_t> bytes = SampleBytes(pending_);
    pending_.clear();
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), sound_) != bytes.size()) soundFailed_ = true;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    output::UnregisterChild(-pid);
    return status;
  }

  // Removed with the capture's temporaries if a signal ends it.
  void Register(const std::string& name, bool folder = false) {
    output::RegisterTemporary(name, folder);
    registered_.push_back(name);
  }

  void WaitOldest() {
    const int status = Wait(running_.front());
    running_.erase(running_.begin());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed_ = true;
  }

  // What the first worker that failed said.
  std::string PieceError() const {
    for (const std::string& piece : pieces_) {
      std::ifstream in(piece + ".error");
      std::string line;
      if (std::getline(in, line) && !line.empty()) return line;
    }
    return "a worker encoding a piece of the video failed";
  }

  VideoSettings settings_;
  Show show_;
  int workers_ = 1;
  audio::Resampler resampler_{opl2::ExactSampleRate, Mp4Encoder::AudioRate};
  std::vector<std::int16_t> pending_;
  std::string folder_;
  std::FILE* sound_ = nullptr;
  bool soundFailed_ = false;
  std::vector<std::string> pieces_, registered_;
  std::vector<pid_t> running_;
  std::uint64_t seen_ = 0, end_ = 0;
  bool failed_ = false;
  std::string forkError_;
  std::unique_ptr<Mp4Encoder> encoder_;  // a worker's
};

// --mp4 FILE.mp4: the frames and the card's sound, encoded by ffmpeg: in
// pieces side by side into a file, or in one stream into a pipe.
class Mp4Output final : public Output {
 public:
  Mp4Output(const std::string& path, VideoSettings settings, const Show& show)
      : Output("--mp4", path), settings_(std::move(settings)), show_(show) {}
  unsigned Takes() const override { return Frames | Sound; }
  bool Open(std::string& error) override {
    if (!Output::Open(error)) return false;
    if (file_.Seekable()) {
      segments_ = std::make_unique<Segments>(settings_, show_);
      return segments_->Open(error);
    }
    encoder_ = std::make_unique<Mp4Encoder>(settings_);
    std::fflush(file_.Stream());
    return encoder_->Start(::fileno(file_.Stream()), error);
  }
  void Frame(const pc::DisplayedFrame& frame, std::int64_t) override {
    if (segments_) return segments_->Frame(frame);
    if (failed_) return;
    // The sound up to this frame goes first: the chip is otherwise only
    // heard up to its last register access, and ffmpeg, which takes the
    // two streams side by side, would wait for it while the frames pile
    // up.
    show_.chip.RenderUntil(show_.machine.Now());
    if (!encoder_->WriteFrame(frame)) failed_ = true;
  }
  void Samples(const std::int16_t* samples, std::size_t count) override {
    if (segments_) return segments_->Samples(samples, count);
    encoder_->ChipSamples(samples, count);
  }
  bool Finish(const ShowEnd&, std::string& error) override {
    std::fflush(file_.Stream());
    // ffmpeg's own message says what went wrong when it stopped early.
    if (segments_ ? segments_->Finish(::fileno(file_.Stream()), error) : encoder_->Finish(error)) return true;
    error = "cannot write " + file_.Name() + ": " + error;
    return false;
  }

 private:
  VideoSettings settings_;
  Show show_;
  std::unique_ptr<Segments> segments_;
  std::unique_ptr<Mp4Encoder> encoder_;
  bool failed_ = false;
};

// --audio FILE.wav (the card's sound) and --chip-audio FILE.wav (the
// chip's own samples).
class WavFileOutput final : public Output {
 public:
  WavFileOutput(const std::string& option, const std::string& path, int rate, const Show& show, bool chip)
      : Output(option, path), rate_(rate), show_(show), chip_(chip) {}
  unsigned Takes() const override { return chip_ ? ChipSound : Sound; }
  bool Open(std::string& error) override {
    if (!Output::Open(error)) return false;
    writer_ = std::make_unique<WavOutput>(file_, rate_);
    return true;
  }
  void Samples(const std::int16_t* samples, std::size_t count) override { writer_->ChipSamples(samples, count); }
  void ChipSamples(const std::int16_t* samples, std::size_t count) override { writer_->ChipSamples(samples, count); }
  bool Finish(const ShowEnd&, std::string& error) override {
    // The card's gain leaves the show's music room below full scale; a
    // sound that still reaches it is said so, not silently flattened.
    if (!chip_ && show_.chip.Output().Clipped() > 0) {
      std::fprintf(stderr, "seedsprout-capture: %llu samples clipped at the card's output\n",
                   static_cast<unsigned long long>(show_.chip.Output().Clipped()));
    }
    if (writer_->Finish()) return true;
    error = WriteError("write failed");
    return false;
  }

 private:
  int rate_;
  Show show_;
  bool chip_;
  std::unique_ptr<WavOutput> writer_;
};

// --vgm FILE.vgm: the chip's register stream.
class VgmFileOutput final : public Output {
 public:
  explicit VgmFileOutput(const std::string& path) : Output("--vgm", path) {}
  unsigned Takes() const override { return Registers; }
  bool Open(std::string& error) override {
    if (!Output::Open(error)) return false;
    writer_ = std::make_unique<VgmOutput>(file_, ShowTag(SongData, SongSize));
    return true;
  }
  void RegisterWritten(pc::Time t, std::uint8_t reg, std::uint8_t value) override {
    writer_->RegisterWritten(t, reg, value);
  }
  bool Finish(const ShowEnd& end, std::string& error) override {
    if (writer_->Finish(end.soundEnd)) return true;
    error = WriteError("write failed");
    return false;
  }

 private:
  std::unique_ptr<VgmOutput> writer_;
};

// --report FILE.json: the summary.
class ReportOutput final : public Output {
 public:
  ReportOutput(const std::string& path, const Show& show) : Output("--report", path), show_(show) {}
  bool Finish(const ShowEnd& end, std::string&) override {
    Report report;
    report.version = options::Version();
    report.exitCode = end.exitCode;
    report.stdoutText = show_.machine.Stdout();
    report.finalTick = show_.steps.ShutdownTick() >= 0 ? show_.steps.ShutdownTick() : end.endTick;
    report.frames = show_.machine.DisplayedFrames();
    report.scenes = show_.steps.Steps();
    const std::string json = ToJson(report);
    // A failed write is reported when the file is closed.
    file_.Write(json.data(), json.size());
    return true;
  }

 private:
  Show show_;
};

// The video's size, rate and container as asked, and its tags as the VGM
// has them: the song's title, its composer (the musician the credits
// name) and the year of the release.
VideoSettings VideoSettingsFor(const Options& o) {
  const formats::Gd3Tag tag = ShowTag(SongData, SongSize);
  VideoSettings settings;
  settings.size = VideoSizes[o.sizeIndex];
  settings.fps = o.fps;
  settings.container = ContainerFor(o.mp4).value_or(Container::Mp4);
  settings.title = tag.trackEnglish;
  settings.artist = tag.authorEnglish;
  settings.year = tag.releaseDate.substr(0, 4);
  return settings;
}

}  // namespace

void EndIfSegmentWorker() {
  if (segmentWorker) segmentWorker->EndWorker();
}

OutputList MakeOutputs(const Options& o, const Show& show) {
  OutputList outputs;
  for (const Snapshot& s : o.snapshots) outputs.push_back(std::make_unique<SnapshotOutput>(s));
  for (const FrameSnapshot& s : o.frameSnapshots) outputs.push_back(std::make_unique<FrameSnapshotOutput>(s, show));
  if (!o.video.empty()) outputs.push_back(std::make_unique<VideoOutput>(o.video));
  if (!o.mp4.empty()) outputs.push_back(std::make_unique<Mp4Output>(o.mp4, VideoSettingsFor(o), show));
  if (!o.audio.empty())
    outputs.push_back(std::make_unique<WavFileOutput>("--audio", o.audio, o.audioRate, show, false));
  if (!o.chipAudio.empty()) {
    outputs.push_back(std::make_unique<WavFileOutput>("--chip-audio", o.chipAudio, opl2::SampleRate, show, true));
  }
  for (const std::string& vgm : o.vgm) outputs.push_back(std::make_unique<VgmFileOutput>(vgm));
  if (!o.report.empty()) outputs.push_back(std::make_unique<ReportOutput>(o.report, show));
  return outputs;
}

// The chip's samples to every output that takes them.
class Connections::Sound final : public pc::SampleSink {
 public:
  Sound(std::vector<Output*> to, bool chip) : to_(std::move(to)), chip_(chip) {}
  void ChipSamples(const std::int16_t* samples, std::size_t count) override {
    for (Output* o : to_) chip_ ? o->ChipSamples(samples, count) : o->Samples(samples, count);
  }

 private:
  std::vector<Output*> to_;
  bool chip_;
};

class Connections::Registers final : public pc::RegisterListener {
 public:
  explicit Registers(std::vector<Output*> to) : to_(std::move(to)) {}
  void RegisterWritten(pc::Time t, std::uint8_t reg, std::uint8_t value) override {
    for (Output* o : to_) o->RegisterWritten(t, reg, value);
  }

 private:
  std::vector<Output*> to_;
};

Connections::Connections(const OutputList& outputs, const Show& show) : show_(show) {
  std::vector<Output*> frames, sound, chipSound, registers;
  for (const auto& o : outputs) {
    const unsigned takes = o->Takes();
    if (takes & Output::Frames) frames.push_back(o.get());
    if (takes & Output::Sound) sound.push_back(o.get());
    if (takes & Output::ChipSound) chipSound.push_back(o.get());
    if (takes & Output::Registers) registers.push_back(o.get());
  }
  if (!frames.empty()) {
    show_.machine.onDisplayedFrame = [frames](const pc::DisplayedFrame& frame) {
      if (segmentWorker) return segmentWorker->WorkerFrame(frame);
      const std::int64_t tick = CurrentTick();
      for (Output* o : frames) o->Frame(frame, tick);
    };
  }
  // The synthesiser runs whether or not its sound is kept, so that the
  // status register and the timers answer as the chip does.
  if (!sound.empty()) sound_ = std::make_unique<Sound>(sound, false);
  if (!chipSound.empty()) chipSound_ = std::make_unique<Sound>(chipSound, true);
  if (!registers.empty()) registers_ = std::make_unique<Registers>(registers);
  show_.chip.SetSink(sound_.get());
  show_.chip.SetChipSink(chipSound_.get());
  show_.chip.SetListener(registers_.get());
}

Connections::~Connections() {
  show_.machine.onDisplayedFrame = nullptr;
  show_.chip.SetSink(nullptr);
  show_.chip.SetChipSink(nullptr);
  show_.chip.SetListener(nullptr);
}

}  // namespace capture
