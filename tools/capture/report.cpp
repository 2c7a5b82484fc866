#include "tools/capture/report.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

namespace capture {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

// Seconds to the microsecond, in a form every JSON reader takes.
std::string JsonSeconds(double seconds) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(6) << seconds;
  return out.str();
}

}  // namespace

std::string ToJson(const Report& report) {
  std::string out = "{\n";
  if (!report.version.empty()) out += "  \"version\": " + JsonString(report.version) + ",\n";
  out += "  \"exit_code\": " + std::to_string(report.exitCode) + ",\n";
  out += "  \"stdout\": " + JsonString(report.stdoutText) + ",\n";
  out += "  \"final_tick\": " + std::to_string(report.finalTick) + ",\n";
  out += "  \"frames\": " + std::to_string(report.frames) + ",\n";
  out += "  \"scenes\": [";
  for (std::size_t i = 0; i < report.scenes.size(); ++i) {
    const StepRecord& s = report.scenes[i];
    out += i ? ",\n    " : "\n    ";
    out += "{\"name\": " + JsonString(s.name) + ", \"start_tick\": " + std::to_string(s.startTick) +
           ", \"end_tick\": " + std::to_string(s.endTick) + ", \"frames\": " + std::to_string(s.frames) +
           ", \"start_seconds\": " + JsonSeconds(s.startSeconds) + ", \"end_seconds\": " + JsonSeconds(s.endSeconds) +
           "}";
  }
  out += report.scenes.empty() ? "]\n" : "\n  ]\n";
  return out + "}\n";
}

void StepRecorder::Close(std::int64_t tick, std::uint64_t flips, double seconds) {
  if (!open_) return;
  steps_.back().endTick = tick;
  steps_.back().endSeconds = seconds;
  steps_.back().frames = flips - flipsAtStart_;
  open_ = false;
}

void StepRecorder::Step(const std::string& name, std::int64_t tick, std::uint64_t flips, double seconds) {
  Close(tick, flips, seconds);
  if (name == "Shutdown") {
    if (shutdownTick_ < 0) shutdownTick_ = tick;
    return;
  }
  steps_.push_back(StepRecord{name, tick, tick, 0, seconds, seconds, flips});
  flipsAtStart_ = flips;
  open_ = true;
}

void StepRecorder::Finish(std::int64_t tick, std::uint64_t flips, double seconds) { Close(tick, flips, seconds); }

}  // namespace capture
