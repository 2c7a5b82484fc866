// Small song modules for the player's tests, built in the packed module
// format: header, instruments, order list, pattern table and track records.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace musictest {

// One entry of a track: an event for one row, or a run of empty rows.
struct Entry {
  bool run = false;
  std::uint8_t rows = 1;  // a run's rows (the byte written is 80h | rows)
  std::uint8_t note = 0, octave = 0, instrument = 0, command = 0, param = 0;
};

inline Entry Event(std::uint8_t note, std::uint8_t octave, std::uint8_t instrument, std::uint8_t command = 0,
                   std::uint8_t param = 0) {
  return Entry{false, 1, note, octave, instrument, command, param};
}
inline Entry Command(std::uint8_t command, std::uint8_t param) { return Event(0, 0, 0, command, param); }
inline Entry Empty(std::uint8_t rows) { return Entry{true, rows}; }

// The three bytes of an event.
std::array<std::uint8_t, 3> EncodeEvent(const Entry& event);

using Registers = std::array<std::uint8_t, 11>;

class ModuleBuilder {
 public:
  // Order positions played; SongLength is their number unless set.
  ModuleBuilder& Order(std::vector<std::uint8_t> patterns);
  ModuleBuilder& SongLength(std::uint8_t length);
  // Track numbers of a pattern, channel 0 first; channels not given play
  // track 0. Patterns that are never given play track 0 on every channel.
  ModuleBuilder& Pattern(std::uint8_t pattern, std::vector<std::uint16_t> tracks);
  ModuleBuilder& Instrument(std::uint8_t number, const Registers& registers);
  // A track record with these entries, completed with empty rows to 64
  // rows. Track 0 is an empty track (one run byte C0h) unless given.
  ModuleBuilder& Track(std::uint16_t number, const std::vector<Entry>& entries);
  // A track record with events at the given rows and runs between them.
  ModuleBuilder& TrackAt(std::uint16_t number, const std::map<int, Entry>& events);
  // A track record of exactly these bytes.
  ModuleBuilder& RawTrack(std::uint16_t number, const std::vector<std::uint8_t>& bytes);

  std::vector<std::uint8_t> Build() const;

 private:
  std::vector<std::uint8_t> order_{0};
  int songLength_ = -1;
  std::map<int, std::array<std::uint16_t, 9>> patterns_;
  std::map<int, Registers> instruments_;
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> records_;
};

// A module in which every channel has an event on every row, running
// through all the commands with assorted parameters, notes and
// instruments, over several patterns; its last order position jumps back
// to position 1.
std::vector<std::uint8_t> DenseModule();

// An instrument with a distinct value in every register byte; connection
// bit (byte 10, bit 0) as asked.
Registers TestInstrument(bool connection = false);

}  // namespace musictest
