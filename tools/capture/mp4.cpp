#include "tools/capture/mp4.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "formats/output.h"

extern char** environ;

namespace capture {

// Writes byte blocks into a pipe from a thread of its own, so that the
// capture never blocks on one of ffmpeg's inputs while ffmpeg waits for the
// other. Push waits while more than `limit` bytes are queued (0: never).
class PipeFeeder {
 public:
  PipeFeeder(int fd, std::size_t limit) : fd_(fd), limit_(limit), thread_([this] { Run(); }) {}
  ~PipeFeeder() {
    EndInput();
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool Push(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return Push(std::vector<std::uint8_t>(bytes, bytes + size));
  }
  bool Push(std::vector<std::uint8_t> block) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || limit_ == 0 || queued_ <= limit_; });
    if (failed_) return false;
    queued_ += block.size();
    queue_.push_back(std::move(block));
    changed_.notify_all();
    return true;
  }

  // A block written out before, to be filled again: frames of one size
  // come and go without a fresh allocation (and its page faults) each.
  std::vector<std::uint8_t> Spare() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<std::uint8_t> block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

  // No more input: the queue is written out and the pipe closed.
  void EndInput() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // Waits until the queue is written out; false if a write failed.
  bool Drained() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || (ended_ && queue_.empty() && closed_); });
    return !failed_;
  }

 private:
  void Run() {
    // A reader that has gone away must show up as a failed write, not
    // end the whole capture: the signal is kept off this thread only.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
      if (queue_.empty()) break;
      std::vector<std::uint8_t> block = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      const bool written = WriteAll(block.data(), block.size());
      lock.lock();
      queued_ -= block.size();
      if (spare_.size() < MaxSpares) spare_.push_back(std::move(block));
      if (!written) {
        failed_ = true;
        queue_.clear();
        queued_ = 0;
        changed_.notify_all();
        break;
      }
      changed_.notify_all();
    }
    ::close(fd_);
    fd_ = -1;
    closed_ = true;
    changed_.notify_all();
  }

  bool WriteAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_;
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  static constexpr std::size_t MaxSpares = 4;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;
  std::size_t queued_ = 0;
  bool ended_ = false, failed_ = false, closed_ = false;
  std::thread thread_;  // last: starts once everything above is set up
};

namespace {

// The descriptors ffmpeg finds its inputs and output on.
constexpr int VideoFd = 3, AudioFd = 4, OutputFd = 5;
// Frames waiting for ffmpeg at most: enough to keep it busy, few enough
// that even the largest size holds only tens of megabytes.
constexpr std::size_t QueuedFrames = 4;
// ffmpeg's last words are kept to this length.
constexpr std::size_t MessageLimit = 4096;
// A pipe that takes a good part of a frame at once: fewer, larger writes.
constexpr int VideoPipeBytes = 1 << 20;

// A copy of fd above the descriptors the child's are placed on, closed on
// exec, so that placing one cannot overwrite another.
// Where the descriptor limit is 10 or below there is no such copy: that
// is too few open files too (the call itself says EINVAL).
int HighCopy(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (copy < 0 && errno == EINVAL) errno = EMFILE;
  return copy;
}

// Why a descriptor or the child could not be had, in words that name the
// cause: the descriptors are what run out first.
std::string SpawnReason(int error) {
  if (error == EMFILE || error == ENFILE) return "too many open files (see ulimit -n)";
  return std::strerror(error);
}

std::string LastLine(const std::string& text) {
  std::size_t end = text.find_last_not_of("\r\n ");
  if (end == std::string::npos) return {};
  const std::size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end + 1 - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

std::optional<Container> ContainerFor(const std::string& path) {
  if (path == "-") return Container::Mp4;
  const auto dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  std::string ending = path.substr(dot + 1);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ending == "mp4") return Container::Mp4;
  if (ending == "mov") return Container::QuickTime;
  if (ending == "mkv") return Container::Matroska;
  return std::nullopt;
}

Mp4Encoder::Mp4Encoder(VideoSettings settings)
    : settings_(std::move(settings)),
      scaler_(settings_.size),
      resampler_(opl2::ExactSampleRate, AudioRate),
      framesIn_(settings_.firstFrame) {}

Mp4Encoder::~Mp4Encoder() { Stop(); }

int Mp4Encoder::Repeats(std::uint64_t index, int fps) {
  // Output frames k with floor(k * 70 / fps) == index: from
  // ceil(index * fps / 70) up to ceil((index + 1) * fps / 70).
  const auto first = [fps](std::uint64_t i) { return (i * static_cast<std::uint64_t>(fps) + 69) / 70; };
  return static_cast<int>(first(index + 1) - first(index));
}

namespace {

// The encoder's settings, chosen by measuring the whole show against its
// exact frames: x264's quickest analysis with its arithmetic coder keeps
// the pictures at least as close as the slower presets did, for a third of
// their time and a file a fifth larger. The frames are flat blocks that
// move by whole source pixels, where motion search to fractions of a pixel
// and rate-distortion choices find little; the arithmetic coder is the one
// part of the slower presets that pays for itself, with the 8 x 8
// transform for the flat insides of the blocks. (The tuning for
// animation made the file smaller but the pictures further off.)
std::vector<std::string> EncoderArguments(const VideoSize& size) {
  // The larger sizes spread each source pixel over more of a macroblock,
  // which the encoder keeps closer at the same quality setting: one a
  // little coarser keeps their pictures as close as 1600 x 1200's for a
  // smaller file.
  const std::string crf = size.width > 1600 ? "24" : "22";
  return {"-c:v", "libx264", "-preset",    "ultrafast", "-x264-params", "cabac=1:8x8dct=1",
          "-crf", crf,       "-profile:v", "high"};
}

std::vector<std::string> TagArguments(const VideoSettings& s) {
  std::vector<std::string> args;
  for (const auto& [key, value] :
       {std::pair{"title", &s.title}, std::pair{"artist", &s.artist}, std::pair{"date", &s.year}}) {
    if (!value->empty()) args.insert(args.end(), {"-metadata", std::string(key) + "=" + *value});
  }
  return args;
}

}  // namespace

namespace {

// The stream's own description of its pictures: square pixels (the frame
// is 4:3) and BT.601 limited range.
const std::vector<std::string> PictureTags = {"-aspect",     "4:3",       "-color_range",     "tv",
                                              "-colorspace", "smpte170m", "-color_primaries", "smpte170m",
                                              "-color_trc",  "smpte170m"};

const std::vector<std::string> SoundEncoding = {"-c:a", "aac", "-b:a", "192k"};

// ffmpeg says nothing but its errors, reads no keys, and overwrites.
const std::vector<std::string> Quiet = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"};

void Append(std::vector<std::string>& args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
}

// Where the file goes, and how: a regular file gets its index moved to
// the front once it is written (a player reading it over the network can
// start at once); a pipe gets a file that needs no going back.
void AppendOutput(std::vector<std::string>& args, Container container, bool seekableOutput) {
  const bool matroska = container == Container::Matroska;
  const std::string format = matroska ? "matroska" : container == Container::QuickTime ? "mov" : "mp4";
  if (seekableOutput) {
    if (!matroska) Append(args, {"-movflags", "+faststart"});
    Append(args, {"-f", format, "file:/dev/fd/" + std::to_string(OutputFd)});
  } else {
    if (!matroska) Append(args, {"-movflags", "+frag_keyframe+empty_moov+default_base_moof"});
    Append(args, {"-f", format, "pipe:" + std::to_string(OutputFd)});
  }
}

}  // namespace

std::vector<std::string> Mp4Encoder::FfmpegArguments(bool seekableOutput) const {
  const VideoSize size = settings_.size;
  if (settings_.segment) {
    std::vector<std::string> args = Quiet;
    Append(args, {"-f", "rawvideo", "-pixel_format", "yuv420p", "-video_size",
                  std::to_string(size.width) + "x" + std::to_string(size.height), "-framerate",
                  std::to_string(settings_.fps), "-i", "pipe:" + std::to_string(VideoFd), "-map", "0:v:0"});
    Append(args, EncoderArguments(size));
    Append(args, {"-threads", "1"});
    Append(args, PictureTags);
    Append(args, {"-f", "mp4", "file:/dev/fd/" + std::to_string(OutputFd)});
    return args;
  }
  std::vector<std::string> args = Quiet;
  Append(args, {// Both inputs say all there is to know in their format options:
                // ffmpeg is kept from reading ahead in one of them (seconds of
                // sound, by default) while the other one's pipe is full.
                "-probesize",
                "32",
                "-analyzeduration",
                "0",
                "-f",
                "rawvideo",
                "-pixel_format",
                "yuv420p",
                "-video_size",
                std::to_string(size.width) + "x" + std::to_string(size.height),
                "-framerate",
                std::to_string(settings_.fps),
                "-i",
                "pipe:" + std::to_string(VideoFd),
                "-probesize",
                "32",
                "-analyzeduration",
                "0",
                "-f",
                "s16le",
                "-ar",
                std::to_string(AudioRate),
                "-ac",
                "1",
                "-i",
                "pipe:" + std::to_string(AudioFd),
                "-map",
                "0:v:0",
                "-map",
                "1:a:0"});
  Append(args, EncoderArguments(size));
  Append(args, PictureTags);
  Append(args, SoundEncoding);
  Append(args, TagArguments(settings_));
  AppendOutput(args, settings_.container, seekableOutput);
  return args;
}

namespace {

std::string NotFound(const std::string& ffmpeg) {
  return "--mp4 needs the ffmpeg program (Debian package ffmpeg), and '" + ffmpeg + "' was not found";
}

}  // namespace

bool FfmpegFound(std::string& error, const std::string& ffmpeg) {
  std::vector<std::string> candidates;
  if (ffmpeg.find('/') != std::string::npos) {
    candidates.push_back(ffmpeg);
  } else {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0;;) {
      const std::size_t end = folders.find(':', start);
      const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
      candidates.push_back((folder.empty() ? "." : folder) + "/" + ffmpeg);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const std::string& c : candidates) {
    struct stat info {};
    if (::stat(c.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(c.c_str(), X_OK) == 0) return true;
  }
  error = NotFound(ffmpeg);
  return false;
}

bool DescriptorsForFfmpeg(std::string& error) {
  // What Start takes at once: its piece's file, three pipes and the four
  // copies placed above the descriptors ffmpeg's own go on.
  std::vector<int> taken;
  int failure = 0;
  for (int i = 0; i < 7 && failure == 0; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) failure = errno;
    if (fd >= 0) taken.push_back(fd);
  }
  for (int i = 0; i < 4 && failure == 0; ++i) {
    const int fd = HighCopy(taken.front());
    if (fd < 0) failure = errno;
    if (fd >= 0) taken.push_back(fd);
  }
  for (int fd : taken) ::close(fd);
  if (failure == 0) return true;
  error = "cannot start ffmpeg: " + SpawnReason(failure);
  return false;
}

bool JoinSegments(const std::vector<std::string>& segments, const std::string& sound, const VideoSettings& settings,
                  int outputFd, std::string& error, const std::string& ffmpeg) {
  // The concat demuxer's list, beside the sound.
  const std::string list = sound + ".list";
  {
    std::FILE* f = std::fopen(list.c_str(), "w");
    if (!f) {
      error = "cannot write " + list + ": " + std::strerror(errno);
      return false;
    }
    for (const std::string& s : segments) std::fprintf(f, "file '%s'\n", s.c_str());
    if (std::fclose(f) != 0) {
      error = "cannot write " + list + ": " + std::strerror(errno);
      return false;
    }
  }
  std::vector<std::string> args = {ffmpeg};
  Append(args, Quiet);
  Append(
      args,
      {"-f",  "concat", "-safe", "0",   "-i",   list,    "-f",   "s16le", "-ar",  std::to_string(Mp4Encoder::AudioRate),
       "-ac", "1",      "-i",    sound, "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"});
  Append(args, SoundEncoding);
  Append(args, TagArguments(settings));
  AppendOutput(args, settings.container, true);
  const std::string messages = sound + ".messages";
  const int childOutput = HighCopy(outputFd);
  if (childOutput < 0) {
    error = "cannot start ffmpeg: " + SpawnReason(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, childOutput, OutputFd);
  // The signals ffmpeg starts with are the ordinary ones, as for the
  // encoder.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  output::ChildSignalDefaults(defaults);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(childOutput);
  if (spawned != 0) {
    error = spawned == ENOENT ? NotFound(ffmpeg) : "cannot start " + ffmpeg + ": " + SpawnReason(spawned);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string said;
  if (std::FILE* f = std::fopen(messages.c_str(), "r")) {
    char buffer[MessageLimit];
    said.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  said = LastLine(said);
  error = said.empty() ? "ffmpeg failed joining the pieces" : "ffmpeg: " + said;
  return false;
}

bool Mp4Encoder::Start(int outputFd, std::string& error, const std::string& ffmpeg) {
  struct stat info {};
  const bool seekable = ::fstat(outputFd, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(outputFd, 0, SEEK_CUR) >= 0;

  int video[2], audio[2], messages[2];
  if (::pipe2(video, O_CLOEXEC) != 0) {
    error = "cannot start ffmpeg: " + SpawnReason(errno);
    return false;
  }
  if (::pipe2(audio, O_CLOEXEC) != 0) {
    error = "cannot start ffmpeg: " + SpawnReason(errno);
    ::close(video[0]);
    ::close(video[1]);
    return false;
  }
  if (::pipe2(messages, O_CLOEXEC) != 0) {
    error = "cannot start ffmpeg: " + SpawnReason(errno);
    for (int fd : {video[0], video[1], audio[0], audio[1]}) ::close(fd);
    return false;
  }
  const int childVideo = HighCopy(video[0]), childAudio = HighCopy(audio[0]), childOutput = HighCopy(outputFd),
            childMessages = HighCopy(messages[1]);
  // Every copy is checked: one that failed (no descriptor left) would
  // otherwise leave ffmpeg without an input, and the reason unsaid.
  int spawned = 0;
  for (int fd : {childVideo, childAudio, childOutput, childMessages}) {
    if (fd < 0 && spawned == 0) spawned = errno;
  }
  ::close(video[0]);
  ::close(audio[0]);
  ::close(messages[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (spawned == 0) spawned = posix_spawn_file_actions_init(&actions);
  if (spawned == 0) {
    spawned = posix_spawnattr_init(&attributes);
    // The signals ffmpeg starts with are the ordinary ones, whatever this
    // program set aside for itself.
    sigset_t defaults;
    output::ChildSignalDefaults(defaults);
    if (spawned == 0) spawned = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (spawned == 0) spawned = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    for (const int r : {posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
                        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
                        posix_spawn_file_actions_adddup2(&actions, childMessages, STDERR_FILENO),
                        posix_spawn_file_actions_adddup2(&actions, childVideo, VideoFd),
                        posix_spawn_file_actions_adddup2(&actions, childAudio, AudioFd),
                        posix_spawn_file_actions_adddup2(&actions, childOutput, OutputFd)}) {
      if (spawned == 0) spawned = r;
    }
    if (spawned == 0) {
      std::vector<std::string> args = FfmpegArguments(seekable);
      args.insert(args.begin(), ffmpeg);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      spawned = posix_spawnp(&child_, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  for (int fd : {childVideo, childAudio, childOutput, childMessages}) {
    if (fd >= 0) ::close(fd);
  }
  if (spawned != 0) {
    child_ = -1;
    for (int fd : {video[1], audio[1], messages[0]}) ::close(fd);
    error = spawned == ENOENT ? NotFound(ffmpeg) : "cannot start " + ffmpeg + ": " + SpawnReason(spawned);
    return false;
  }

  ::fcntl(video[1], F_SETPIPE_SZ, VideoPipeBytes);  // a smaller pipe only costs time
  video_ = std::make_unique<PipeFeeder>(video[1], QueuedFrames * scaler_.FrameBytes());
  // The sound is a small fraction of the data and is never held back:
  // ffmpeg may need it before it takes the next frame.
  audio_ = std::make_unique<PipeFeeder>(audio[1], 0);
  messageReader_ = std::thread([this, fd = messages[0]] {
    char buffer[1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      messages_.append(buffer, static_cast<std::size_t>(n));
      if (messages_.size() > 2 * MessageLimit) messages_.erase(0, messages_.size() - MessageLimit);
    }
    ::close(fd);
  });

  return true;
}

bool Mp4Encoder::WriteFrame(const pc::DisplayedFrame& frame) {
  if (!video_) return false;
  const int repeats = Repeats(framesIn_++, settings_.fps);
  if (repeats == 0) return true;
  std::vector<std::uint8_t> block = video_->Spare();
  block.resize(scaler_.FrameBytes());
  scaler_.Convert(frame, block.data());
  for (int r = 1; r < repeats; ++r) {
    if (!video_->Push(block)) return false;
  }
  return video_->Push(std::move(block));
}

std::vector<std::uint8_t> SampleBytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return bytes;
}

void Mp4Encoder::SendAudio() {
  if (pending_.empty() || !audio_) return;
  const std::vector<std::uint8_t> bytes = SampleBytes(pending_);
  pending_.clear();
  audio_->Push(bytes.data(), bytes.size());
}

void Mp4Encoder::ChipSamples(const std::int16_t* samples, std::size_t count) {
  resampler_.Process(samples, count, pending_);
  SendAudio();
}

bool Mp4Encoder::Finish(std::string& error) {
  if (child_ < 0) {
    error = "ffmpeg was not started";
    return false;
  }
  // A piece of a video has no sound, and ffmpeg does not read it.
  if (!settings_.segment) {
    resampler_.Flush(pending_);
    SendAudio();
  }
  video_->EndInput();
  audio_->EndInput();
  const bool videoSent = video_->Drained();
  const bool audioSent = audio_->Drained();
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  messageReader_.join();
  video_.reset();
  audio_.reset();
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ok && videoSent && audioSent) return true;
  const std::string said = LastLine(messages_);
  if (!said.empty()) {
    error = "ffmpeg: " + said;
  } else if (WIFSIGNALED(status)) {
    error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
  } else if (!ok) {
    error = "ffmpeg failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  } else {
    error = "ffmpeg stopped reading its input";
  }
  return false;
}

void Mp4Encoder::Stop() {
  if (child_ < 0) return;
  // Given up on: ffmpeg is stopped rather than left to finish a file
  // nobody will keep.
  ::kill(child_, SIGTERM);
  video_.reset();
  audio_.reset();
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  if (messageReader_.joinable()) messageReader_.join();
}

}  // namespace capture
