/*
 * Turns the port log of the recording card into register writes and pitches that tests can
 * compare. Writes walks the log in groups of 30 accesses, and WritesAfterDetection checks the
 * presence test before handing it the rest. A malformed log adds a non-fatal failure, so the
 * calling test continues with whatever was decoded up to there. LastPitch and ValuesWritten work
 * on that decoded list.
 */
#include "recording_chip.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace musictest {

std::ostream& operator<<(std::ostream& out, const RegisterWrite& w) {
  // The int conversion makes the bytes print as numbers; a std::uint8_t would go out as a
  // character.
  return out << std::hex << std::uppercase << std::setfill('0') << "{" << std::setw(2) << int{w.index} << "h <- "
             << std::setw(2) << int{w.value} << "h}" << std::dec;
}

std::ostream& operator<<(std::ostream& out, const OplAccess& a) {
  const char* kind = a.kind == OplAccess::Kind::Index ? "index" : a.kind == OplAccess::Kind::Data ? "data" : "status";
  return out << kind << " " << std::hex << std::uppercase << int{a.value} << "h" << std::dec;
}

std::vector<RegisterWrite> RecordingOpl2::WritesAfterDetection() const {
  // The size test comes first to keep the indexing in range. Only the kind of the third access is
  // compared, since its value is whatever status was set to.
  const bool detection = accesses.size() >= 3 && accesses[0] == OplAccess{OplAccess::Kind::Index, 0x02} &&
                         accesses[1] == OplAccess{OplAccess::Kind::Data, 0x01} &&
                         accesses[2].kind == OplAccess::Kind::Status;
  if (!detection) {
    ADD_FAILURE() << "the accesses do not start with the presence test";
    return {};
  }
  return Writes(3);
}

std::vector<RegisterWrite> RecordingOpl2::Writes(std::size_t from) const {
  std::vector<RegisterWrite> writes;
  std::size_t i = from;
  // Advances the shared position i past n status reads; a log that ends early fails like a wrong
  // access.
  auto statusReads = [&](int n) {
    for (int k = 0; k < n; ++k, ++i) {
      if (i >= accesses.size() || accesses[i].kind != OplAccess::Kind::Status) return false;
    }
    return true;
  };
  while (i < accesses.size()) {
    const std::size_t start = i;
    if (accesses[i].kind != OplAccess::Kind::Index) {
      ADD_FAILURE() << "access " << start << " (" << accesses[i] << ") does not start a register write";
      return writes;
    }
    const std::uint8_t index = accesses[i++].value;
    const bool ok = statusReads(6) && i < accesses.size() && accesses[i].kind == OplAccess::Kind::Data;
    if (!ok) {
      ADD_FAILURE() << "register write at access " << start << " lacks its six status reads or its value";
      return writes;
    }
    const std::uint8_t value = accesses[i++].value;
    if (!statusReads(22)) {
      ADD_FAILURE() << "register write at access " << start << " lacks its twenty-two status reads";
      return writes;
    }
    writes.push_back({index, value});
  }
  return writes;
}

int LastPitch(const std::vector<RegisterWrite>& writes, int channel) {
  int low = -1, high = -1;
  for (const RegisterWrite& w : writes) {
    if (w.index == 0xA0 + channel) low = w.value;
    if (w.index == 0xB0 + channel) high = w.value;
  }
  if (low < 0 || high < 0) return -1;
  // B0h holds the F-number's top two bits and, above them, the block; the key-on bit 20h is masked
  // away. For 41h and 32h: F-number 577, block 4, pitch 4 x 344 + 577 - 342 = 1611.
  const int fnumber = (high & 0x03) << 8 | low;
  const int block = high >> 2 & 0x07;
  return block * 344 + fnumber - 342;
}

std::vector<std::uint8_t> ValuesWritten(const std::vector<RegisterWrite>& writes, std::uint8_t index) {
  std::vector<std::uint8_t> values;
  for (const RegisterWrite& w : writes) {
    if (w.index == index) values.push_back(w.value);
  }
  return values;
}

}  // namespace musictest
