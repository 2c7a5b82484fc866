/*
 * Packs bytes as LZ77 with one byte of lookahead, and unpacks them again. Pack walks the input
 * once: the matcher offers the longest earlier copy at a position, and the writer puts down that
 * copy or a literal under the flag byte of its group. The matcher's chains only grow, so the
 * positions it is asked for must never go back. Unpack shares none of that state and checks that
 * each read stays inside the packed bytes.
 */
#include "tools/dospack/lz.h"

#include <array>

namespace dospack {

namespace {

struct Copy {
  std::size_t length = 0;
  std::size_t distance = 0;
};

// Finds the longest earlier stretch that the bytes at `at` repeat, through
// chains of earlier positions with the same three bytes.
class Matcher {
 public:
  explicit Matcher(const std::vector<std::uint8_t>& data) : data_(data), previous_(data.size(), None) {
    head_.fill(None);
  }

  // Enters every position up to `at` (exclusive) into the chains.
  void AddUpTo(std::size_t at) {
    for (; added_ < at; ++added_) {
      if (added_ + MinCopy > data_.size()) continue;
      const std::size_t h = Hash(added_);
      previous_[added_] = head_[h];
      head_[h] = added_;
    }
  }

  // A position below an earlier call's could find itself or later bytes in the chains. Pack's
  // steps only go forward, and its look at at + 1 enters nothing beyond `at`.
  Copy Longest(std::size_t at) {
    AddUpTo(at);
    Copy best;
    if (at + MinCopy > data_.size()) return best;
    const std::size_t limit = std::min(MaxCopy, data_.size() - at);
    // Chains run from the newest position back, so the first candidate beyond Window ends the
    // search.
    for (std::size_t candidate = head_[Hash(at)]; candidate != None && at - candidate <= Window;
         candidate = previous_[candidate]) {
      // Counted from 0, as different bytes can share a hash. The stretch may run past `at`: in
      // "aaaaa", position 1 matches position 0 for 4 bytes.
      std::size_t n = 0;
      while (n < limit && data_[candidate + n] == data_[at + n]) ++n;
      if (n > best.length) {
        best = Copy{n, at - candidate};
        if (n == limit) break;
      }
    }
    if (best.length < MinCopy) best = Copy{};
    return best;
  }

 private:
  static constexpr std::size_t None = ~std::size_t{0};
  static constexpr std::size_t HashBits = 15;

  std::size_t Hash(std::size_t at) const {
    const std::uint32_t v = data_[at] | data_[at + 1] << 8 | data_[at + 2] << 16;
    return (v * 2654435761u) >> (32 - HashBits);
  }

  const std::vector<std::uint8_t>& data_;
  std::array<std::size_t, std::size_t{1} << HashBits> head_;
  std::vector<std::size_t> previous_;
  std::size_t added_ = 0;
};

class Writer {
 public:
  void Literal(std::uint8_t byte) {
    Item(false);
    out_.push_back(byte);
  }

  void Copy(const dospack::Copy& c) {
    Item(true);
    // Length 17 gives code 14; 18 gives 15 and a third byte of 0. Length 18 at distance 1 is thus
    // the word F000 hex, written as 00 F0 00.
    const std::size_t code = c.length >= 18 ? 15 : c.length - MinCopy;
    const std::size_t word = (c.distance - 1) | code << 12;
    out_.push_back(static_cast<std::uint8_t>(word & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(word >> 8));
    if (code == 15) out_.push_back(static_cast<std::uint8_t>(c.length - 18));
  }

  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  // Runs before the item's own bytes go out, as it may have to open a new group in front of them.
  // flags_ is an index because out_ can move as it grows.
  void Item(bool copy) {
    if (bit_ == 8) {
      flags_ = out_.size();
      out_.push_back(0);
      bit_ = 0;
    }
    if (copy) out_[flags_] = static_cast<std::uint8_t>(out_[flags_] | 1 << bit_);
    ++bit_;
  }

  std::vector<std::uint8_t> out_;
  std::size_t flags_ = 0;
  int bit_ = 8;
};

// What a copy costs in bytes, against one byte a literal.
std::size_t Cost(const Copy& c) { return c.length >= 18 ? 3 : 2; }

}  // namespace

std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& data) {
  Matcher matcher(data);
  Writer writer;
  std::size_t at = 0;
  while (at < data.size()) {
    Copy here = matcher.Longest(at);
    if (here.length == 0) {
      writer.Literal(data[at++]);
      continue;
    }
    // One step of lookahead: a longer copy from the next byte is worth a
    // literal now.
    if (at + 1 < data.size()) {
      const Copy next = matcher.Longest(at + 1);
      // Against a copy of 17 (2 bytes), one of 18 (3 bytes) from the next byte gains nothing; it
      // must reach 19.
      if (next.length > here.length + (Cost(next) > Cost(here) ? 1 : 0)) {
        writer.Literal(data[at++]);
        continue;
      }
    }
    writer.Copy(here);
    at += here.length;
  }
  return writer.Take();
}

std::optional<std::vector<std::uint8_t>> Unpack(const std::vector<std::uint8_t>& packed, std::size_t length) {
  std::vector<std::uint8_t> out;
  out.reserve(length);
  std::size_t in = 0;
  while (out.size() < length) {
    if (in >= packed.size()) return std::nullopt;
    std::uint8_t flags = packed[in++];
    for (int item = 0; item < 8 && out.size() < length; ++item, flags >>= 1) {
      if (!(flags & 1)) {
        if (in >= packed.size()) return std::nullopt;
        out.push_back(packed[in++]);
        continue;
      }
      if (in + 2 > packed.size()) return std::nullopt;
      const std::size_t word = packed[in] | packed[in + 1] << 8;
      in += 2;
      const std::size_t distance = (word & 0xFFF) + 1;
      std::size_t count = (word >> 12) + MinCopy;
      if (count == 18) {
        if (in >= packed.size()) return std::nullopt;
        count = 18 + packed[in++];
      }
      if (distance > out.size()) return std::nullopt;
      // As the unpacker does: byte by byte, so that a copy may repeat
      // what it has just written; never past the length.
      for (std::size_t k = 0; k < count && out.size() < length; ++k) out.push_back(out[out.size() - distance]);
    }
  }
  return out;
}

}  // namespace dospack
