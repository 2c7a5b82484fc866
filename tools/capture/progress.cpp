#include "tools/capture/progress.h"

#include <algorithm>
#include <string>

namespace capture {

Progress::Progress(std::FILE* out, bool terminal, std::int64_t total, int step)
    : out_(out), terminal_(terminal), total_(std::max<std::int64_t>(1, total)), step_(std::max(1, step)) {}

void Progress::Show(int percent, std::int64_t tick) {
  if (terminal_) {
    const int filled = percent * 40 / 100;
    std::fprintf(out_, "\r[%s%s] %3d%%  tick %lld of %lld", std::string(filled, '#').c_str(),
                 std::string(40 - filled, ' ').c_str(), percent, static_cast<long long>(tick),
                 static_cast<long long>(total_));
  } else {
    std::fprintf(out_, "%3d%%  tick %lld of %lld\n", percent, static_cast<long long>(tick),
                 static_cast<long long>(total_));
  }
  std::fflush(out_);
  shown_ = percent;
}

void Progress::Update(std::int64_t tick) {
  if (done_) return;
  lastTick_ = std::max(lastTick_, tick);
  // 100 % is left to Done: the last ticks are not the end of the work.
  const int percent = static_cast<int>(std::clamp<std::int64_t>(tick * 100 / total_, 0, 99));
  // On a terminal every percent; in a log only whole steps.
  const int level = terminal_ ? percent : percent - percent % step_;
  if (level <= shown_) return;
  Show(level, tick);
}

void Progress::Done() {
  if (done_) return;
  done_ = true;
  Show(100, lastTick_);
  if (terminal_) std::fputc('\n', out_);
  std::fflush(out_);
}

void Progress::Stop() {
  if (done_) return;
  done_ = true;
  if (terminal_ && shown_ >= 0) std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace capture
