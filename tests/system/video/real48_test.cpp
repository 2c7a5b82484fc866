#include "video/real48.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

// The FPU's own extended precision, where the compiler gives us one, is
// the oracle for the software arithmetic.
constexpr bool HaveX87Extended = LDBL_MANT_DIG == 64;

long double ToLongDouble(const Extended& e) {
  if (e.IsZero()) return 0.0L;
  const long double m = std::ldexp(static_cast<long double>(e.significand), e.exponent - 63);
  return e.negative ? -m : m;
}

// Rounds to 40 significant bits, halfway cases away from zero.
long double RoundTo40BitsAway(long double v) {
  if (v == 0) return 0;
  int exponent;
  const long double fraction = std::frexp(std::fabs(v), &exponent);  // [0.5, 1)
  const long double scaled = std::ldexp(fraction, 40);
  const long double rounded = std::floor(scaled + 0.5L);
  const long double magnitude = std::ldexp(rounded, exponent - 40);
  return v < 0 ? -magnitude : magnitude;
}

TEST(Real48, StoresInTheSixByteLayout) {
  struct Case {
    std::int32_t value;
    std::array<std::uint8_t, 6> bytes;
  };
  // clang-format off
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0}},
      {1, {0x81, 0, 0, 0, 0, 0x00}},
      {-1, {0x81, 0, 0, 0, 0, 0x80}},
      {2, {0x82, 0, 0, 0, 0, 0x00}},
      {3, {0x82, 0, 0, 0, 0, 0x40}},
      {63, {0x86, 0, 0, 0, 0, 0x7C}},
      {-63, {0x86, 0, 0, 0, 0, 0xFC}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Real48 r = Real48::FromInt(c.value);
    EXPECT_EQ(r.Bytes(), c.bytes) << c.value;
    EXPECT_EQ(r.ToDouble(), c.value);
    EXPECT_EQ(Real48::FromBytes(c.bytes), r);
  }
}

TEST(Real48, StoringRoundsHalfwayAwayFromZero) {
  // 1 + 2^-40 lies exactly halfway between two 40-bit values: away from
  // zero gives 1 + 2^-39, where ties to even would have given 1.
  const Extended one = Extended::FromInt(1);
  const Extended half = Extended{false, -40, std::uint64_t{1} << 63};
  EXPECT_EQ(Real48::FromExtended(one + half).ToDouble(), 1.0 + std::ldexp(1.0, -39));
  EXPECT_EQ(Real48::FromExtended(-(one + half)).ToDouble(), -(1.0 + std::ldexp(1.0, -39)));
  // One extended unit below halfway goes down.
  const Extended justBelow = Extended{false, 0, (std::uint64_t{1} << 63) + (std::uint64_t{1} << 23) - 1};
  EXPECT_EQ(Real48::FromExtended(justBelow).ToDouble(), 1.0);
  // A carry out of the significand moves the exponent: 2 - 2^-41 rounds to 2.
  const Extended nearlyTwo = Extended{false, 0, ~std::uint64_t{0} << 22};
  EXPECT_EQ(Real48::FromExtended(nearlyTwo).ToDouble(), 2.0);
}

TEST(Real48, OutOfRangeValuesHaveDefinedResults) {
  // Below the smallest 6-byte real: zero. Above the largest: the largest.
  EXPECT_EQ(Real48::FromExtended(Extended{false, -200, std::uint64_t{1} << 63}).ToDouble(), 0.0);
  const double largest = Real48::FromExtended(Extended{false, 500, std::uint64_t{1} << 63}).ToDouble();
  EXPECT_GT(largest, 1.7e38);
  EXPECT_LT(largest, 1.8e38);
}

TEST(Extended, RoundsToIntegersHalfwayToEven) {
  struct Case {
    std::int32_t numerator, denominator;
    std::int64_t rounded;
  };
  const Case cases[] = {{1, 2, 0},   {3, 2, 2},   {5, 2, 2}, {-1, 2, 0}, {-3, 2, -2},   {7, 3, 2},     {8, 3, 3},
                        {-8, 3, -3}, {63, 1, 63}, {0, 5, 0}, {1, 3, 0},  {639, 2, 320}, {641, 2, 320}, {1, 1000, 0}};
  for (const Case& c : cases) {
    const Extended q = Extended::FromInt(c.numerator) / Extended::FromInt(c.denominator);
    EXPECT_EQ(q.RoundToInt(), c.rounded) << c.numerator << "/" << c.denominator;
  }
}

TEST(Extended, DivisionByZeroGivesZero) { EXPECT_TRUE((Extended::FromInt(5) / Extended::FromInt(0)).IsZero()); }

TEST(Extended, MatchesTheFpuBitForBit) {
  if (!HaveX87Extended) GTEST_SKIP() << "no 80-bit long double to compare with";
  std::mt19937_64 random(12345);
  std::uniform_int_distribution<int> numerator(-400, 400), denominator(1, 1200), steps(1, 400);
  for (int trial = 0; trial < 2000; ++trial) {
    const int n = numerator(random), d = denominator(random);
    // The accumulator pattern: a stored value plus a quotient, many times.
    Real48 acc = Real48::FromInt(numerator(random) / 7);
    volatile long double expected = ToLongDouble(acc.ToExtended());
    const int count = steps(random);
    for (int s = 0; s < count; ++s) {
      const Extended q = Extended::FromInt(n) / Extended::FromInt(d);
      volatile long double ld = static_cast<long double>(n);
      ld = ld / static_cast<long double>(d);
      ASSERT_EQ(ToLongDouble(q), ld) << n << "/" << d;
      const Extended sum = acc.ToExtended() + q;
      volatile long double ldSum = expected + ld;
      ASSERT_EQ(ToLongDouble(sum), ldSum) << "step " << s << " of " << n << "/" << d;
      acc = Real48::FromExtended(sum);
      expected = RoundTo40BitsAway(ldSum);
      ASSERT_EQ(ToLongDouble(acc.ToExtended()), expected);
    }
  }
}

TEST(Extended, AddsAcrossExponentsAndSigns) {
  if (!HaveX87Extended) GTEST_SKIP() << "no 80-bit long double to compare with";
  std::mt19937_64 random(777);
  for (int trial = 0; trial < 20000; ++trial) {
    Extended a{(random() & 1) != 0, static_cast<std::int32_t>(random() % 160) - 80,
               random() | (std::uint64_t{1} << 63)};
    Extended b{(random() & 1) != 0, a.exponent - static_cast<std::int32_t>(random() % 90),
               random() | (std::uint64_t{1} << 63)};
    if (trial % 7 == 0) b.exponent = a.exponent;  // cancellation
    volatile long double la = ToLongDouble(a), lb = ToLongDouble(b);
    volatile long double sum = la + lb;
    ASSERT_EQ(ToLongDouble(a + b), sum) << trial;
    ASSERT_EQ(ToLongDouble(b + a), sum) << trial;
    volatile long double quotient = la / lb;
    ASSERT_EQ(ToLongDouble(a / b), quotient) << trial;
  }
}

TEST(Real48, ZoomAccumulatorLandsJustAboveAHalf) {
  // 157 steps of 319/314 reach 159.5 exactly in real numbers. With 6-byte
  // storage the sum lies just above and rounds to 160; an accumulator of
  // ordinary double precision lies just below and rounds to 159.
  Real48 u;
  double plain = 0;
  for (int x = 0; x < 157; ++x) {
    u = u.PlusQuotient(319, 314);
    plain += 319.0 / 314.0;
  }
  EXPECT_GT(u.ToDouble(), 159.5);
  EXPECT_EQ(u.Round(), 160);
  EXPECT_LT(plain, 159.5);
  EXPECT_EQ(std::nearbyint(plain), 159);
}

}  // namespace
