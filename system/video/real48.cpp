#include "video/real48.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;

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

int CompareWithHalf(u128 discarded, u128 halfValue) {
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
  const u128 wide = static_cast<u128>(significand);
  std::uint64_t whole = static_cast<std::uint64_t>(wide >> shift);
  const u128 discarded = wide & ((u128{1} << shift) - 1);
  const int half = CompareWithHalf(discarded, u128{1} << (shift - 1));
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
  const u128 big = static_cast<u128>(x.significand) << 63;
  const std::int64_t distance = static_cast<std::int64_t>(x.exponent) - y.exponent;
  u128 small = 0;
  if (distance < 127) {
    const u128 full = static_cast<u128>(y.significand) << 63;
    small = full >> distance;
    if ((small << distance) != full) small |= 1;
  } else {
    small = 1;
  }
  u128 sum = x.negative == y.negative ? big + small : big - small;
  if (sum == 0) return Extended{};

  std::int32_t exponent = x.exponent;
  // Normalise so that the top bit sits at bit 126.
  const auto high = static_cast<std::uint64_t>(sum >> 64);
  const int position = high ? 127 - std::countl_zero(high) : 63 - std::countl_zero(static_cast<std::uint64_t>(sum));
  if (position == 127) {
    const bool lost = sum & 1;
    sum = (sum >> 1) | (lost ? 1 : 0);
    exponent += 1;
  } else if (position < 126) {
    sum <<= (126 - position);
    exponent -= (126 - position);
  }
  const auto significand = static_cast<std::uint64_t>(sum >> 63);
  const u128 discarded = sum & ((u128{1} << 63) - 1);
  return RoundEven(x.negative, exponent, significand, CompareWithHalf(discarded, u128{1} << 62));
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
