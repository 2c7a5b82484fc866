// The DOS program's own arithmetic: 64-bit division from 32-bit DIVs and
// the FPU's sines, cosines and roundings, against the compiler's and the C
// library's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "driver/demo.h"
#include "platform/dos/divide.h"
#include "platform/dos/x87_math.h"

namespace {

using pc::dos::Divide64;

TEST(DosDivide, MatchesTheCompilersDivision) {
  const std::uint64_t edges[] = {0,
                                 1,
                                 2,
                                 3,
                                 0xFFFFFFFFull,
                                 0x100000000ull,
                                 0x100000001ull,
                                 0x7FFFFFFFFFFFFFFFull,
                                 0x8000000000000000ull,
                                 0xFFFFFFFFFFFFFFFFull,
                                 0xFFFFFFFF00000000ull,
                                 0x00000001FFFFFFFFull,
                                 83'522'600ull,
                                 1'193'180ull * 70 * 3'579'545};
  for (std::uint64_t n : edges) {
    for (std::uint64_t d : edges) {
      if (d == 0) continue;
      const auto q = Divide64(n, d);
      ASSERT_EQ(q.quotient, n / d) << n << " / " << d;
      ASSERT_EQ(q.remainder, n % d) << n << " % " << d;
    }
  }
  // Divisors of every width, where the one-step estimate of the wide
  // divisors is off by one most often.
  std::mt19937_64 random(25);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t n = random() >> (random() % 64);
    const std::uint64_t d = (random() >> (random() % 64)) | 1;
    const auto q = Divide64(n, d);
    ASSERT_EQ(q.quotient, n / d) << n << " / " << d;
    ASSERT_EQ(q.remainder, n % d) << n << " % " << d;
  }
}

TEST(DosMath, BuildsTheSameSetUpTablesAsTheCLibrary) {
  // The tables the show builds with sin and cos: on the FPU the sines may
  // differ from the C library's in the last place, never in the integers.
  BuildSineTables();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(pc::dos::X87RoundToEven(30.0 * pc::dos::X87Sine(i * std::numbers::pi / 128.0)), SinTab[i]) << i;
    EXPECT_EQ(pc::dos::X87RoundToEven(20.0 * pc::dos::X87Cosine(i * std::numbers::pi / 64.0)), CosTab[i]) << i;
  }
  // The landscapes' step tables: 1,024 and 2,048 angles, truncated.
  for (int a = 0; a < 2048; ++a) {
    const double plane = a * std::numbers::pi / 512.0;
    const double terrain = a * std::numbers::pi / 1024.0;
    EXPECT_EQ(pc::dos::X87Truncate(256.0 * pc::dos::X87Cosine(plane)), std::trunc(256.0 * std::cos(plane))) << a;
    EXPECT_EQ(pc::dos::X87Truncate(500.0 * pc::dos::X87Sine(plane)), std::trunc(500.0 * std::sin(plane))) << a;
    EXPECT_EQ(pc::dos::X87Truncate(256.0 * pc::dos::X87Cosine(terrain)), std::trunc(256.0 * std::cos(terrain))) << a;
    EXPECT_EQ(pc::dos::X87Truncate(256.0 * pc::dos::X87Sine(terrain)), std::trunc(256.0 * std::sin(terrain))) << a;
  }
}

TEST(DosMath, RoundsAndScalesAsTheCLibrary) {
  const double values[] = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -2.5, 2.7, -2.7, 1e15 + 0.5, 4503599627370495.5, -1e300};
  for (double v : values) {
    EXPECT_EQ(pc::dos::X87Truncate(v), std::trunc(v)) << v;
    EXPECT_EQ(pc::dos::X87RoundToEven(v), std::nearbyint(v)) << v;
    EXPECT_EQ(std::signbit(pc::dos::X87Truncate(v)), std::signbit(std::trunc(v))) << v;
  }
  const std::pair<double, int> scales[] = {{1.0, 0}, {3.0, 4}, {1.0, -2}, {-5.0, 60}, {12345.0, -63}, {0.0, 10}};
  for (const auto& [x, n] : scales) EXPECT_EQ(pc::dos::X87Scale(x, n), std::ldexp(x, n)) << x << " " << n;
}

}  // namespace
