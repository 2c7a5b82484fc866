// seedsprout-capture: runs the unchanged intro on the virtual PC and writes
// what a viewer would have seen, frame by frame, deterministically.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "driver/timing.h"
#include "formats/output.h"
#include "platform/printable.h"
#include "platform/virtual/virtual_card.h"
#include "platform/virtual/virtual_machine.h"
#include "tools/capture/options.h"
#include "tools/capture/outputs.h"
#include "tools/capture/progress.h"
#include "tools/capture/report.h"
#include "tools/common/options.h"

namespace {

constexpr std::int64_t ShowLength = 7601;  // ticks, for the progress bar
constexpr std::uint16_t EnterKey = 0x1C0D;
// The sound captured after the program's last access to the card: 50 ms.
constexpr pc::Time SoundAfterTheEnd = pc::TimeUnitsPerSecond / 20;

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-capture: %s\n", pc::Printable(message).c_str());
  return output::ToolError;
}

// Every output is checked and opened before the show starts, so that a
// file that cannot be written is reported at once and nothing is kept.
bool OpenAll(capture::OutputList& outputs, std::string& error) {
  std::vector<output::NamedFile> names;
  for (const auto& o : outputs) names.push_back({o->Option(), o->Path()});
  if (!output::CheckDistinct(names, {}, error)) return false;
  for (const auto& o : outputs) {
    if (!o->Open(error)) return false;
  }
  return true;
}

// Runs the show with the keystroke and the progress the options ask for;
// what the outputs finish with, or nothing (and the reason) when the
// program hung.
std::optional<capture::ShowEnd> RunShow(const capture::Options& options, const capture::Show& show,
                                        capture::StepRecorder& steps, std::string& error) {
  pc::VirtualMachine& machine = show.machine;
  std::optional<capture::Progress> progress;
  if (options.progress) {
    progress.emplace(stderr, ::isatty(STDERR_FILENO) != 0, ShowLength);
    // An MP4 takes its encoder's time: worth saying how long.
    if (!options.mp4.empty()) progress->ShowTimes();
  }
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
  capture::ShowEnd end;
  try {
    end.exitCode = machine.Run(&DemoMain);
    capture::EndIfSegmentWorker();
  } catch (const pc::ProgramHung& hung) {
    capture::EndIfSegmentWorker();
    if (progress) progress->Stop();
    error = "the show did not end within " + std::to_string(static_cast<long long>(pc::Seconds(hung.at))) +
            " simulated seconds";
    return std::nullopt;
  }
  if (progress) progress->Done();
  // The sound goes on until the program has ended and its last access to
  // the card is over (the engine's reset takes 8 ms of bus time), and a
  // little after: the engine's last act is to silence the chip, and the
  // files should hold that silence rather than stop in the middle of the
  // last notes.
  end.soundEnd = std::max(machine.Now(), machine.CardBusTime()) + SoundAfterTheEnd;
  show.chip.RenderUntil(end.soundEnd);
  end.endTick = CurrentTick();
  steps.Finish(end.endTick, machine.VideoWrites(), pc::Seconds(machine.Now()));
  return end;
}

// Everything on disk first, then every name: a failure on the way (a full
// disk) leaves each target as it was.
bool FinishAll(capture::OutputList& outputs, const capture::ShowEnd& end, std::string& error) {
  for (const auto& o : outputs) {
    if (!o->Finish(end, error)) return false;
  }
  for (const auto& o : outputs) {
    if (!o->Close(error)) return false;
  }
  for (const auto& o : outputs) {
    if (!o->Commit(error)) return false;
  }
  return true;
}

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
  if (!capture::AnyOutput(options)) {
    // A show that writes nothing is a mistake: what could be written is
    // said instead.
    std::fputs(capture::Usage().c_str(), stderr);
    return output::ToolError;
  }

  pc::VirtualMachine machine;
  // The synthesiser is always there, so that the status register and the
  // timers answer as the chip does, whether or not the sound is kept.
  pc::VirtualCard chip;
  machine.SetOpl2(&chip);
  capture::StepRecorder steps;
  const capture::Show show{machine, chip, steps};
  capture::OutputList outputs = capture::MakeOutputs(options, show);
  if (!OpenAll(outputs, error)) return Fail(error);
  const capture::Connections connections(outputs, show);
  const std::optional<capture::ShowEnd> end = RunShow(options, show, steps, error);
  if (!end || !FinishAll(outputs, *end, error)) return Fail(error);
  return end->exitCode;
}
