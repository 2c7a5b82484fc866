#include "tools/capture/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace capture {

Progress::Progress(std::FILE* out, bool terminal, std::int64_t total, int step)
    : out_(out), terminal_(terminal), total_(std::max<std::int64_t>(1, total)), step_(std::max(1, step)) {}

void Progress::ShowTimes(std::function<double()> clock) {
  clock_ = clock ? std::move(clock) : [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  start_ = clock_();
}

namespace {

std::string MinutesAndSeconds(double seconds) {
  const long long s = std::llround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

}  // namespace

std::string Progress::Times(std::int64_t tick, bool done) const {
  if (!clock_) return "";
  const double elapsed = clock_() - start_;
  std::string text = "  " + MinutesAndSeconds(elapsed) + " elapsed";
  if (done) return text;
  // Too early for the pace to say anything: the first second, or no
  // progress yet.
  if (tick <= 0 || elapsed < 1) return text + ", estimating";
  const double left = elapsed * static_cast<double>(total_ - std::min(tick, total_)) / static_cast<double>(tick);
  return text + ", about " + MinutesAndSeconds(left) + " to go";
}

void Progress::Show(int percent, std::int64_t tick) {
  const std::string times = Times(tick, percent == 100);
  if (terminal_) {
    const int filled = percent * 40 / 100;
    // Trailing spaces wipe what a longer line before left.
    std::fprintf(out_, "\r[%s%s] %3d%%  tick %lld of %lld%s%s", std::string(filled, '#').c_str(),
                 std::string(40 - filled, ' ').c_str(), percent, static_cast<long long>(tick),
                 static_cast<long long>(total_), times.c_str(), clock_ ? "    " : "");
  } else {
    std::fprintf(out_, "%3d%%  tick %lld of %lld%s\n", percent, static_cast<long long>(tick),
                 static_cast<long long>(total_), times.c_str());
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
