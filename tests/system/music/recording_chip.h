// A card behind ports 388h/389h that remembers every access in order.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/opl2_port.h"

namespace musictest {

struct OplAccess {
  enum class Kind : std::uint8_t { Index, Data, Status };
  Kind kind;
  std::uint8_t value;  // the byte written, or the status returned
  friend bool operator==(const OplAccess&, const OplAccess&) = default;
};

struct RegisterWrite {
  std::uint8_t index, value;
  friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};
std::ostream& operator<<(std::ostream& out, const RegisterWrite& w);
std::ostream& operator<<(std::ostream& out, const OplAccess& a);

class RecordingOpl2 final : public pc::Opl2Port {
 public:
  void WriteIndex(pc::Time, std::uint8_t index) override { Record({OplAccess::Kind::Index, index}); }
  void WriteData(pc::Time, std::uint8_t value) override { Record({OplAccess::Kind::Data, value}); }
  std::uint8_t ReadStatus(pc::Time) override {
    Record({OplAccess::Kind::Status, status});
    return status;
  }

  // What the status port answers: 00h for a chip with its timers idle,
  // FFh for no card at all.
  std::uint8_t status = 0x00;
  // Called at every access, before it is recorded.
  std::function<void()> onAccess;

  std::vector<OplAccess> accesses;
  void Clear() { accesses.clear(); }

  // The accesses as register writes. Each must be one full OplWrite: the
  // index, six status reads, the value, twenty-two status reads; anything
  // else is reported as a test failure.
  std::vector<RegisterWrite> Writes() const { return Writes(0); }
  // The same after a presence test (index 02h, value 01h, one status
  // read), which is checked too.
  std::vector<RegisterWrite> WritesAfterDetection() const;

 private:
  std::vector<RegisterWrite> Writes(std::size_t from) const;
  void Record(const OplAccess& access) {
    if (onAccess) onAccess();
    accesses.push_back(access);
  }
};

// The linear pitch written to a channel by its last A0h/B0h pair of
// writes: block x 344 + F-number - 342. -1 when the channel got none.
int LastPitch(const std::vector<RegisterWrite>& writes, int channel);

// Only the writes to one register.
std::vector<std::uint8_t> ValuesWritten(const std::vector<RegisterWrite>& writes, std::uint8_t index);

}  // namespace musictest
