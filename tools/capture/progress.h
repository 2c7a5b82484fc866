// The capture's progress on standard error: a bar redrawn in place on a
// terminal; elsewhere (a log file, a CI job) one line every few percent,
// so that a log shows steady progress without carriage-return clutter.
// Both end at 100 %.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace capture {

class Progress {
 public:
  // total: the tick count at which the work is done. terminal: draw the
  // bar; otherwise print a line each `step` percent.
  Progress(std::FILE* out, bool terminal, std::int64_t total, int step = 5);
  // Each line also says how long the work has taken and, from the pace so
  // far, about how long it has to go: for work that takes a while (an
  // MP4). `clock` gives seconds from any start (a steady clock unless
  // given).
  void ShowTimes(std::function<double()> clock = {});
  void Update(std::int64_t tick);
  // The work is complete: 100 %, and the bar's line ended.
  void Done();
  // The work failed: a bar's line is ended where it stands.
  void Stop();

 private:
  void Show(int percent, std::int64_t tick);
  std::string Times(std::int64_t tick, bool done) const;
  std::FILE* out_;
  bool terminal_;
  std::int64_t total_;
  int step_;
  int shown_ = -1;  // the percentage last shown
  std::int64_t lastTick_ = 0;
  bool done_ = false;
  std::function<double()> clock_;  // empty: no times shown
  double start_ = 0;
};

}  // namespace capture
