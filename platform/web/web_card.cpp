#include "platform/web/web_card.h"

#include <algorithm>
#include <cmath>

#include "platform/timed_writes.h"

namespace pc {

namespace {

// Each report of the worklet moves the mapping by this part of its error,
// and by at most MaxMove chip samples: the worklet reports some twenty
// times a second, so a clock that runs a hundredth fast is followed
// within a second, while a single late block moves nothing much.
constexpr double FollowGain = 1.0 / 8;
constexpr double MaxMove = 48;

// The largest block one Render makes; a page that was away longer (a
// hidden tab) starts the sound afresh rather than catching up.
constexpr std::size_t MaxBlockFrames = 8192;

}  // namespace

WebCard::WebCard() { queue_.reserve(1 << 12); }

void WebCard::Open(double rate, double cushionMs, Time now) {
  rate_ = rate;
  resampler_ = std::make_unique<pc::LiveResampler>(opl2::ExactSampleRate, rate);
  resampler_->SetSource([this](std::int16_t* out, std::size_t count) { RenderChip(out, count); });
  chipPerFrame_ = opl2::ExactSampleRate / rate;
  // The sound starts at the present sample: what was written before is
  // the voices' set-up, applied at once.
  base_ = OplSampleAt(now);
  pcm_.resize(MaxBlockFrames);
  block_.resize(MaxBlockFrames);
  stats_.outputRate = rate;
  stats_.cushionMs = cushionMs;
  stats_.lookAheadMs = (resampler_->LookAhead() + 1) * 1000.0 / opl2::ExactSampleRate;
}

// --- The program's side ---------------------------------------------------------

void WebCard::WriteIndex(Time, std::uint8_t index) { front_.WriteIndex(index); }

void WebCard::WriteData(Time t, std::uint8_t value) {
  // A write from the main flow can carry a later time than a timer
  // interrupt that is run after it; the chip hears them in program order.
  t = std::max(t, lastWrite_);
  lastWrite_ = t;
  const CardWrite w = front_.WriteData(t, value);
  if (!IsOpen()) {
    // No sound yet: the chip keeps the registers for when it starts.
    chip_.Write(w.reg, w.value);
    return;
  }
  if (w.sample < rendered_ + base_) ++stats_.writesLate;
  ++stats_.writesQueued;
  if (queueRead_ == queue_.size()) {
    queue_.clear();
    queueRead_ = 0;
  }
  queue_.push_back(w);
}

std::uint8_t WebCard::ReadStatus(Time t) { return front_.ReadStatus(std::max(t, lastWrite_)); }

// --- The page's side ----------------------------------------------------------------

void WebCard::RenderChip(std::int16_t* out, std::size_t count) {
  const auto apply = [this](const CardWrite& w, std::size_t) { chip_.Write(w.reg, w.value); };
  const auto generate = [this](std::int16_t* samples, std::size_t n) {
    chip_.Generate(samples, n);
    output_.Process(samples, n);
    rendered_ += static_cast<std::int64_t>(n);
  };
  RenderWithTimedWrites(out, count, rendered_ + base_, queue_, queueRead_, apply, generate);
}

std::size_t WebCard::Render(Time until) {
  if (!IsOpen()) return 0;
  // A move forward never takes the rendering past what has been serviced.
  if (pendingMove_ != 0) {
    const std::int64_t room = OplSampleAt(until) - (rendered_ + base_);
    const std::int64_t move = std::min(pendingMove_, std::max<std::int64_t>(room, 0));
    base_ += move;
    stats_.mappingMoves += move;
    pendingMove_ = 0;
  }
  // Output frame f is heard as machine chip sample f x chipPerFrame_ +
  // base_, and needs the filter's look-ahead beyond it.
  const double available = static_cast<double>(OplSampleAt(until) - base_ - resampler_->LookAhead() - 1);
  const double wanted = std::floor(available / chipPerFrame_);
  if (wanted <= static_cast<double>(frames_)) return 0;
  std::size_t n = static_cast<std::size_t>(wanted - static_cast<double>(frames_));
  if (n > MaxBlockFrames) {
    // The page was stopped (a hidden tab, a debugger): skip the time it
    // missed instead of playing it late.
    const std::int64_t skip = static_cast<std::int64_t>((static_cast<double>(n - MaxBlockFrames)) * chipPerFrame_);
    base_ += skip;
    stats_.mappingMoves += skip;
    n = MaxBlockFrames;
  }
  blockStartMs_ =
      (static_cast<double>(frames_) * chipPerFrame_ + static_cast<double>(base_)) * 1000.0 / opl2::ExactSampleRate;
  resampler_->Pull(pcm_.data(), n);
  for (std::size_t i = 0; i < n; ++i) block_[i] = static_cast<float>(pcm_[i]) / 32768.0f;
  frames_ += n;
  stats_.framesRendered = frames_;
  return n;
}

void WebCard::Follow(double queueErrorMs) {
  if (!IsOpen()) return;
  const double samples = queueErrorMs * opl2::ExactSampleRate / 1000.0;
  const auto move = static_cast<std::int64_t>(std::lround(std::clamp(samples * FollowGain, -MaxMove, MaxMove)));
  pendingMove_ += move;
}

}  // namespace pc
