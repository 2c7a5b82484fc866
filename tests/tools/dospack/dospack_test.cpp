#include "tools/dospack/lz.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

void ExpectRoundTrip(const Bytes& data, const std::string& what) {
  const Bytes packed = dospack::Pack(data);
  const auto back = dospack::Unpack(packed, data.size());
  ASSERT_TRUE(back.has_value()) << what;
  EXPECT_EQ(*back, data) << what;
}

TEST(DosPack, TheStreamIsTheUnpackersFormat) {
  // The start-up's unpacker reads exactly this: a flag byte (lowest bit
  // first), literals, and copies as distance-1 in 12 bits with length-3 in
  // the top 4; 15 there takes one more byte, the length - 18.
  EXPECT_EQ(dospack::Pack(FromText("aaaaa")), (Bytes{0x02, 'a', 0x00, 0x10}));
  EXPECT_EQ(dospack::Pack(FromText("abcabcabcabcabcabcabcabc")), (Bytes{0x08, 'a', 'b', 'c', 0x02, 0xF0, 0x03}));
  Bytes run(1 + 273, 'x');
  EXPECT_EQ(dospack::Pack(run), (Bytes{0x02, 'x', 0x00, 0xF0, 255}));
}

TEST(DosPack, EveryKindOfInputComesBackAsItWas) {
  ExpectRoundTrip({}, "empty");
  ExpectRoundTrip({42}, "one byte");
  ExpectRoundTrip(FromText("ab"), "two bytes");
  ExpectRoundTrip(Bytes(100000, 0), "a long run, copies overlapping what they write");

  std::mt19937 random(25);
  Bytes noise(20000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  ExpectRoundTrip(noise, "noise");

  // Repeats at the window's edge and just beyond it: a copy reaches back
  // 4,096 bytes at most.
  for (std::size_t gap : {4093u, 4094u, 4095u, 4096u, 4097u, 4100u}) {
    Bytes data(gap + 64);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    for (std::size_t i = 0; i < 64; ++i) data[gap + i] = data[i];
    ExpectRoundTrip(data, "repeat " + std::to_string(gap) + " back");
  }

  // Pictures and code: stretches of a few values, repeated with changes.
  Bytes mixed;
  for (int row = 0; row < 300; ++row) {
    for (int x = 0; x < 320; ++x) mixed.push_back(static_cast<std::uint8_t>((x / 7 + row / 3) % 5 + (row % 11 == 0)));
  }
  ExpectRoundTrip(mixed, "picture");
  EXPECT_LT(dospack::Pack(mixed).size(), mixed.size() / 4);
}

TEST(DosPack, UnpackingRefusesBrokenStreams) {
  const Bytes data = FromText("the seed sprouts, the seed sprouts, the seed sprouts");
  const Bytes packed = dospack::Pack(data);
  for (std::size_t cut = 0; cut < packed.size(); ++cut) {
    EXPECT_FALSE(dospack::Unpack(Bytes(packed.begin(), packed.begin() + cut), data.size()).has_value()) << cut;
  }
  // A copy from before the first byte.
  EXPECT_FALSE(dospack::Unpack(Bytes{0x01, 0x05, 0x00}, 4).has_value());
}

}  // namespace
