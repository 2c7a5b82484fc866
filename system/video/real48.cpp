#include "video/real48.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;

// A 128-bit unsigned number as two 64-bit halves: the sums of the
// significands with their guard bits. Built from 64-bit operations only,
// so that every compiler and CPU (a 32-bit one too) gives the same bits.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend bool operator==(const Wide&, const Wide&) = default;
  friend bool operator<(const Wide& a, const Wide& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
};

// w << n, for n in 0 .. 127.
Wide ShiftLeft(const Wide& w, int n) {
  if (n == 0) return w;
  if (n < 64) return Wide{(w.high << n) | (w.low >> (64 - n)), w.low << n};
  return Wide{w.low << (n - 64), 0};
}
Wide ShiftLeft(std::uint64_t value, int n) { return ShiftLeft(Wide{0, value}, n); }

// w >> n, for n in 0 .. 127.
Wide ShiftRight(const Wide& w, int n) {
  if (n == 0) return w;
  if (n < 64) return Wide{w.high >> n, (w.low >> n) | (w.high << (64 - n))};
  return Wide{0, w.high >> (n - 64)};
}

Wide Add(const Wide& a, const Wide& b) {
  const std::uint64_t low = a.low + b.low;
  return Wide{a.high + b.high + (low < a.low ? 1 : 0), low};
}

// a - b for a >= b.
Wide Subtract(const Wide& a, const Wide& b) { return Wide{a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low}; }

// The low n bits of w, for n in 1 .. 127.
Wide LowBits(const Wide& w, int n) {
  if (n < 64) return Wide{0, w.low & ((std::uint64_t{1} << n) - 1)};
  return Wide{w.high & ((std::uint64_t{1} << (n - 64)) - 1), w.low};
}

// Rounds a significand with a remainder below it to nearest, ties to even.
// `half` compares the discarded part with one half of the last place:
// negative below, 0 exactly half, positive above.
Extended RoundEven(bool negative, std::int32_t exponent, std::uint64_t significand, int half) {
  if (half > 0 || (half == 0 && (significand & 1))) {
    if (++significand == 0) {
      significand = TopBit;
      ++exponent;
    }
  }
  return Extended{negative, exponent, significand};
}

int CompareWithHalf(const Wide& discarded, const Wide& halfValue) {
  if (discarded < halfValue) return -1;
  return discarded == halfValue ? 0 : 1;
}

struct Division {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// (high:low) / divisor for high < divisor, so that the quotient fits in 64
// bits, by schoolbook long division in two 32-bit digits. The zoom-out
// divides once per pixel, and a machine without a 128-by-64 divide
// instruction (WebAssembly) would otherwise run a bit-by-bit library loop.
Division DivideWide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  constexpr std::uint64_t Digit = std::uint64_t{1} << 32;
  constexpr std::uint64_t DigitMask = Digit - 1;
  // Normalise so that the divisor's top bit is set: each trial digit is
  // then at most two too large.
  const int shift = std::countl_zero(divisor);
  divisor <<= shift;
  if (shift != 0) {
    high = (high << shift) | (low >> (64 - shift));
    low <<= shift;
  }
  const std::uint64_t divisorHigh = divisor >> 32;
  const std::uint64_t divisorLow = divisor & DigitMask;

  // One 32-bit quotient digit of (top:next) / divisor, where top < divisor;
  // `top` becomes the remainder.
  auto digit = [&](std::uint64_t& top, std::uint64_t next) {
    std::uint64_t q = top / divisorHigh;
    std::uint64_t rest = top - q * divisorHigh;
    while (q >= Digit || q * divisorLow > ((rest << 32) | next)) {
      --q;
      rest += divisorHigh;
      if (rest >= Digit) break;
    }
    top = ((top << 32) | next) - q * divisor;  // exact modulo 2^64
    return q;
  };
  const std::uint64_t upper = digit(high, low >> 32);
  const std::uint64_t lower = digit(high, low & DigitMask);
  return Division{(upper << 32) | lower, high >> shift};
}

}  // namespace

Extended Extended::FromInt(std::int64_t value) {
  if (value == 0) return Extended{};
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  return Extended{negative, 63 - shift, magnitude << shift};
}

double Extended::ToDouble() const {
  if (IsZero()) return 0.0;
  const double magnitude = std::ldexp(static_cast<double>(significand), exponent - 63);
  return negative ? -magnitude : magnitude;
}

std::int64_t Extended::RoundToInt() const {
  if (IsZero() || exponent < -1) return 0;  // below one half
  if (exponent >= 63)
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  const int shift = 63 - exponent;  // 1 .. 64
  const Wide wide{0, significand};
  std::uint64_t whole = ShiftRight(wide, shift).low;
  const int half = CompareWithHalf(LowBits(wide, shift), ShiftLeft(1, shift - 1));
  if (half > 0 || (half == 0 && (whole & 1))) ++whole;
  const auto magnitude = static_cast<std::int64_t>(whole);
  return negative ? -magnitude : magnitude;
}

Extended operator-(const Extended& a) {
  Extended r = a;
  if (!r.IsZero()) r.negative = !r.negative;
  return r;
}

Extended operator+(const Extended& a, const Extended& b) {
  if (a.IsZero()) return b;
  if (b.IsZero()) return a;
  // x: the operand of larger magnitude.
  const bool aLarger = a.exponent > b.exponent || (a.exponent == b.exponent && a.significand >= b.significand);
  const Extended& x = aLarger ? a : b;
  const Extended& y = aLarger ? b : a;

  // Both significands with 63 guard bits below them (bit 126 is the top
  // bit of x, bit 127 catches a carry). Bits of y shifted out below the
  // guard bits are kept as a sticky 1 in bit 0, which rounds correctly for
  // sums and differences alike.
  const Wide big = ShiftLeft(x.significand, 63);
  const std::int64_t distance = static_cast<std::int64_t>(x.exponent) - y.exponent;
  Wide small{0, 1};
  if (distance < 127) {
    const Wide full = ShiftLeft(y.significand, 63);
    small = ShiftRight(full, static_cast<int>(distance));
    if (distance != 0 && !(LowBits(full, static_cast<int>(distance)) == Wide{})) small.low |= 1;
  }
  Wide sum = x.negative == y.negative ? Add(big, small) : Subtract(big, small);
  if (sum == Wide{}) return Extended{};

  std::int32_t exponent = x.exponent;
  // Normalise so that the top bit sits at bit 126.
  const int position = sum.high ? 127 - std::countl_zero(sum.high) : 63 - std::countl_zero(sum.low);
  if (position == 127) {
    const bool lost = sum.low & 1;
    sum = ShiftRight(sum, 1);
    if (lost) sum.low |= 1;
    exponent += 1;
  } else if (position < 126) {
    sum = ShiftLeft(sum, 126 - position);
    exponent -= (126 - position);
  }
  const std::uint64_t significand = ShiftRight(sum, 63).low;
  const Wide discarded = LowBits(sum, 63);
  return RoundEven(x.negative, exponent, significand, CompareWithHalf(discarded, ShiftLeft(1, 62)));
}

Extended operator/(const Extended& a, const Extended& b) {
  if (a.IsZero() || b.IsZero()) return Extended{};
  const bool negative = a.negative != b.negative;
  // (a.significand << 64) / b.significand: the top quotient bit is 1 when
  // the ratio of the significands is at least 1, and the rest comes from
  // dividing what is left, which is then below the divisor.
  const bool ratioAtLeastOne = a.significand >= b.significand;
  const std::uint64_t left = ratioAtLeastOne ? a.significand - b.significand : a.significand;
  const Division d = DivideWide(left, 0, b.significand);
  const std::int32_t exponent = a.exponent - b.exponent;
  if (ratioAtLeastOne) {
    // One bit too many: the last one is shifted out into the rounding.
    const std::uint64_t significand = TopBit | (d.quotient >> 1);
    const int half = (d.quotient & 1) ? (d.remainder == 0 ? 0 : 1) : -1;
    return RoundEven(negative, exponent, significand, half);
  }
  // Twice the remainder against the divisor, without overflowing 64 bits.
  const std::uint64_t gap = b.significand - d.remainder;
  const int half = d.remainder < gap ? -1 : (d.remainder == gap ? 0 : 1);
  return RoundEven(negative, exponent - 1, d.quotient, half);
}

// --- Real48 ------------------------------------------------------------------

namespace {
constexpr int Real48Bias = 129;  // value = 1.f * 2^(byte0 - 129)
constexpr int Real48FractionBits = 39;
}  // namespace

Real48 Real48::FromExtended(const Extended& value) {
  Real48 r;
  if (value.IsZero()) return r;
  // Keep the top 40 of the 64 bits, rounding half away from zero.
  std::uint64_t kept = value.significand >> 24;
  if (value.significand & (std::uint64_t{1} << 23)) ++kept;
  std::int32_t exponent = value.exponent;
  if (kept >> 40) {
    kept >>= 1;
    ++exponent;
  }
  const std::int32_t biased = exponent + Real48Bias;
  if (biased <= 0) return r;  // below the smallest 6-byte real
  std::uint64_t fraction = kept & ((std::uint64_t{1} << Real48FractionBits) - 1);
  std::uint8_t stored = static_cast<std::uint8_t>(biased);
  if (biased > 255) {
    stored = 255;
    fraction = (std::uint64_t{1} << Real48FractionBits) - 1;
  }
  r.bytes_[0] = stored;
  for (int i = 0; i < 5; ++i) r.bytes_[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
  if (value.negative) r.bytes_[5] |= 0x80;
  return r;
}

Extended Real48::ToExtended() const {
  if (bytes_[0] == 0) return Extended{};
  std::uint64_t fraction = 0;
  for (int i = 0; i < 5; ++i) fraction |= static_cast<std::uint64_t>(bytes_[1 + i]) << (8 * i);
  fraction &= (std::uint64_t{1} << Real48FractionBits) - 1;
  const std::uint64_t significand = ((std::uint64_t{1} << Real48FractionBits) | fraction) << 24;
  return Extended{(bytes_[5] & 0x80) != 0, bytes_[0] - Real48Bias, significand};
}
