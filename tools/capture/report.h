// The capture's summary, as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

struct StepRecord {
  std::string name;
  std::int64_t startTick = 0, endTick = 0;
  std::uint64_t frames = 0;                 // FlipScreen calls
  double startSeconds = 0, endSeconds = 0;  // simulated time since the start
  std::uint64_t flipsBefore = 0;            // FlipScreen calls before it began
};

struct Report {
  std::string version;  // the capture tool's
  int exitCode = 0;
  std::string stdoutText;
  std::int64_t finalTick = 0;  // TickCount when Shutdown began
  std::uint64_t frames = 0;    // displayed frames, one per retrace
  std::vector<StepRecord> scenes;
};

std::string ToJson(const Report& report);
// A JSON string literal for any bytes (control characters escaped).
std::string JsonString(const std::string& text);

// Follows the main flow's announcements and builds Report::scenes.
class StepRecorder {
 public:
  // At an announcement: the tick count, FlipScreen calls and simulated
  // seconds so far.
  void Step(const std::string& name, std::int64_t tick, std::uint64_t flips, double seconds);
  // When the program has ended; closes a step still open.
  void Finish(std::int64_t tick, std::uint64_t flips, double seconds);
  std::vector<StepRecord> Steps() const { return steps_; }
  // TickCount when Shutdown began; -1 when it never did.
  std::int64_t ShutdownTick() const { return shutdownTick_; }

 private:
  void Close(std::int64_t tick, std::uint64_t flips, double seconds);
  std::vector<StepRecord> steps_;
  std::uint64_t flipsAtStart_ = 0;
  bool open_ = false;
  std::int64_t shutdownTick_ = -1;
};

}  // namespace capture
