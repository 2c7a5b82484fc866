#include "tools/capture/mp4.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "formats/output.h"
#include "formats/y4m.h"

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
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || limit_ == 0 || queued_ <= limit_; });
    if (failed_) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    queue_.emplace_back(bytes, bytes + size);
    queued_ += size;
    changed_.notify_all();
    return true;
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
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t queued_ = 0;
  bool ended_ = false, failed_ = false, closed_ = false;
  std::thread thread_;  // last: starts once everything above is set up
};

namespace {

// The descriptors ffmpeg finds its inputs and output on.
constexpr int VideoFd = 3, AudioFd = 4, OutputFd = 5;
// About 32 frames of 4:4:4 video waiting for ffmpeg at most.
constexpr std::size_t VideoQueueLimit = 32 * 3 * pc::VideoMemorySize;
// ffmpeg's last words are kept to this length.
constexpr std::size_t MessageLimit = 4096;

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

Mp4Encoder::Mp4Encoder() : resampler_(opl2::ExactSampleRate, AudioRate), planes_(3 * pc::VideoMemorySize) {}

Mp4Encoder::~Mp4Encoder() { Stop(); }

std::vector<std::string> Mp4Encoder::FfmpegArguments(bool seekableOutput) {
  std::vector<std::string> args = {
      "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
      // Both inputs say all there is to know in their format options and
      // headers: ffmpeg is kept from reading ahead in one of them (seconds
      // of sound, by default) while the other one's pipe is full.
      "-probesize", "32", "-analyzeduration", "0", "-f", "yuv4mpegpipe", "-i", "pipe:" + std::to_string(VideoFd),
      "-probesize", "32", "-analyzeduration", "0", "-f", "s16le", "-ar", std::to_string(AudioRate), "-ac", "1", "-i",
      "pipe:" + std::to_string(AudioFd), "-map", "0:v:0", "-map", "1:a:0",
      // Each pixel becomes an exact 5 x 6 block at full chroma; the chroma
      // is then averaged over 2 x 2 for 4:2:0. The frame's 5:6 pixel shape
      // becomes square pixels on the way.
      "-vf",
      "scale=" + std::to_string(Width) + ":" + std::to_string(Height) +
          ":flags=neighbor,format=yuv444p,scale=flags=area,format=yuv420p",
      "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-profile:v", "high", "-color_range", "tv", "-colorspace",
      "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-c:a", "aac", "-b:a", "192k"};
  if (seekableOutput) {
    args.insert(args.end(), {"-f", "mp4", "file:/dev/fd/" + std::to_string(OutputFd)});
  } else {
    args.insert(args.end(), {"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4",
                             "pipe:" + std::to_string(OutputFd)});
  }
  return args;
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
    error = spawned == ENOENT
                ? "--mp4 needs the ffmpeg program (Debian package ffmpeg), and '" + ffmpeg + "' was not found"
                : "cannot start " + ffmpeg + ": " + SpawnReason(spawned);
    return false;
  }

  video_ = std::make_unique<PipeFeeder>(video[1], VideoQueueLimit);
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

  return video_->Push(formats::Y4mWriter::Header, std::strlen(formats::Y4mWriter::Header));
}

bool Mp4Encoder::WriteFrame(const pc::DisplayedFrame& frame) {
  if (!video_) return false;
  static constexpr char frameHeader[] = "FRAME\n";
  formats::FrameToYCbCr444(frame, planes_.data());
  // One block per frame, header included.
  std::vector<std::uint8_t> block(frameHeader, frameHeader + sizeof frameHeader - 1);
  block.insert(block.end(), planes_.begin(), planes_.end());
  return video_->Push(block.data(), block.size());
}

void Mp4Encoder::SendAudio() {
  if (pending_.empty() || !audio_) return;
  std::vector<std::uint8_t> bytes(pending_.size() * 2);
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(pending_[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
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
  resampler_.Flush(pending_);
  SendAudio();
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
