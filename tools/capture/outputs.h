// The capture's outputs as one kind of object: each one a file, opened
// before the show, fed with what it takes while the show runs (displayed
// frames, the card's sound, the chip's own samples, register writes),
// finished when the show is over, and put under its name only when every
// output has been written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual/virtual_card.h"
#include "platform/virtual/virtual_machine.h"
#include "tools/capture/options.h"
#include "tools/capture/output_file.h"
#include "tools/capture/report.h"

namespace capture {

// What the outputs finish with once the show has ended.
struct ShowEnd {
  int exitCode = 0;
  std::int64_t endTick = 0;  // TickCount when the program ended
  pc::Time soundEnd = 0;     // the sound is rendered up to here
};

class Output {
 public:
  // What an output takes from the show.
  enum Takes : unsigned { Frames = 1, Sound = 2, ChipSound = 4, Registers = 8 };

  // `option` and `path` as given on the command line ("--audio", "a.wav").
  Output(std::string option, std::string path) : option_(std::move(option)), path_(std::move(path)) {}
  virtual ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const std::string& Option() const { return option_; }
  const std::string& Path() const { return path_; }
  virtual unsigned Takes() const { return 0; }

  // Before the show: the file is prepared (and, for some, its writer
  // started). False with a one-line reason.
  virtual bool Open(std::string& error);
  // Each displayed frame, with TickCount at its retrace.
  virtual void Frame(const pc::DisplayedFrame&, std::int64_t /*tick*/) {}
  // The card's samples (Sound) or the chip's own (ChipSound), 49,716 Hz.
  virtual void Samples(const std::int16_t*, std::size_t) {}
  virtual void ChipSamples(const std::int16_t*, std::size_t) {}
  virtual void RegisterWritten(pc::Time, std::uint8_t, std::uint8_t) {}
  // After the show: the rest of the output written. False with a
  // one-line reason.
  virtual bool Finish(const ShowEnd& end, std::string& error) = 0;
  // Everything on disk (for a file, flushed and closed), then under its
  // name: the capture closes every output before it commits any.
  bool Close(std::string& error) { return file_.Finish(error); }
  bool Commit(std::string& error) { return file_.Commit(error); }

 protected:
  // Why writing failed: what closing the file reports (the system's
  // reason for the failed write), or else `fallback`.
  std::string WriteError(const std::string& fallback);

  OutputFile file_;

 private:
  std::string option_, path_;
};

using OutputList = std::vector<std::unique_ptr<Output>>;

// The show the outputs are attached to: the machine, its sound card, and
// what the report follows.
struct Show {
  pc::VirtualMachine& machine;
  pc::VirtualCard& chip;
  const StepRecorder& steps;
};

// Every output the command line asks for, in the order they are finished
// and committed: the snapshots, the video, the MP4, the sounds, the VGM
// and the report last.
OutputList MakeOutputs(const Options& options, const Show& show);

// In a process forked to encode a piece of the MP4 (see outputs.cpp), the
// end of that process: its piece is finished and it exits. Nothing
// elsewhere.
void EndIfSegmentWorker();

// The outputs connected to the show's frames and sound for as long as
// this lives; only what some output takes is connected, so that a show
// without takers is spared the work.
class Connections {
 public:
  Connections(const OutputList& outputs, const Show& show);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

 private:
  class Sound;
  class Registers;
  Show show_;
  std::unique_ptr<Sound> sound_, chipSound_;
  std::unique_ptr<Registers> registers_;
};

}  // namespace capture
