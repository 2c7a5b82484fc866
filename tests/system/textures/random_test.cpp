// The shared random generator: its seed steps and both kinds of draw,
// against values worked out by hand from seed * 134775813 + 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "textures/random.h"

namespace {

TEST(Random, SeedStepsFromZero) {
  RandSeed = 0;
  const std::vector<std::uint32_t> expected = {0x00000001, 0x08088406, 0xDC6DAC1F, 0x33DC589C, 0x45DE2B0D};
  for (std::uint32_t seed : expected) {
    RandomBelow(2);
    EXPECT_EQ(RandSeed, seed);
  }
  // The step wraps modulo 2^32.
  RandSeed = 0xFFFFFFFF;
  RandomReal();
  EXPECT_EQ(RandSeed, 0xF7F77BFCu);
}

TEST(Random, IntegerDraws) {
  struct Case {
    std::uint16_t n;
    std::vector<std::uint16_t> draws;  // the first five from seed 0
  };
  const Case cases[] = {
      {192, {0, 6, 165, 38, 52}},
      {65535, {0, 2056, 56428, 13276, 17885}},
      {1, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    RandSeed = 0;
    for (std::uint16_t expected : c.draws) EXPECT_EQ(RandomBelow(c.n), expected) << "n = " << c.n;
  }
}

TEST(Random, RealDraws) {
  RandSeed = 0;
  EXPECT_DOUBLE_EQ(RandomReal(), 0.5000000002328306);  // (1 + 2^31) / 2^32
  EXPECT_DOUBLE_EQ(RandomReal(), 0.5313799395225942);
  EXPECT_DOUBLE_EQ(RandomReal(), 0.3610484672244638);

  // The seed read as a signed number: 80000000h is the lowest draw,
  // 7FFFFFFFh the highest, just below 1. (Seeds one step before them.)
  RandSeed = 0xA6B05733u;  // steps to 80000000h
  EXPECT_EQ(RandomReal(), 0.0);
  EXPECT_EQ(RandSeed, 0x80000000u);
  RandSeed = 0xCD60AE66u;  // steps to 7FFFFFFFh
  EXPECT_EQ(RandomReal(), 1.0 - 1.0 / 4294967296.0);
  EXPECT_EQ(RandSeed, 0x7FFFFFFFu);
}

}  // namespace
