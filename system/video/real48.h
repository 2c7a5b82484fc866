// The arithmetic of the fades' and the zoom's step accumulators.
//
// The palette fade and the zoom-out step through their ranges with
// accumulators of Turbo Pascal's 6-byte Real type. Each step loads the
// stored value into the FPU (80-bit extended precision), adds the step
// there, and stores the sum back as a 6-byte real. Where an accumulator
// lands near a half, the rounded pixel or colour depends on exactly these
// precisions, so they are reproduced here bit for bit, in software, the
// same on every compiler and CPU:
//
//   Extended - the FPU's format: sign, exponent and a 64-bit significand;
//              quotients and sums round to nearest, ties to even.
//   Real48   - the 6-byte real: an 8-bit exponent and a 40-bit significand
//              (39 stored bits). Storing rounds to nearest, ties away from
//              zero, as the run-time library's conversion did.
#pragma once

#include <array>
#include <cstdint>

struct Extended {
  bool negative = false;
  std::int32_t exponent = 0;      // value = significand * 2^(exponent - 63)
  std::uint64_t significand = 0;  // top bit set, or 0 for zero

  static Extended FromInt(std::int64_t value);
  bool IsZero() const { return significand == 0; }
  // Exact when the value fits a double's 53 bits; otherwise rounded.
  double ToDouble() const;
  // Nearest integer, halfway cases to even; saturates outside int64.
  std::int64_t RoundToInt() const;

  friend Extended operator+(const Extended& a, const Extended& b);
  friend Extended operator-(const Extended& a);
  // Division by zero, which the FPU would answer with an infinity, gives
  // zero here: no caller divides by zero.
  friend Extended operator/(const Extended& a, const Extended& b);
  friend bool operator==(const Extended&, const Extended&) = default;
};

class Real48 {
 public:
  Real48() = default;  // zero
  static Real48 FromInt(std::int32_t value) { return FromExtended(Extended::FromInt(value)); }
  // Rounds to 40 significant bits, ties away from zero. Values too small
  // for the format become zero; values too large saturate at its largest.
  static Real48 FromExtended(const Extended& value);
  static Real48 FromBytes(const std::array<std::uint8_t, 6>& bytes) {
    Real48 r;
    r.bytes_ = bytes;
    return r;
  }

  Extended ToExtended() const;
  double ToDouble() const { return ToExtended().ToDouble(); }
  // Nearest integer, halfway cases to even (the FPU's rounding).
  std::int64_t Round() const { return ToExtended().RoundToInt(); }

  // The accumulator step: this + numerator / denominator, the quotient and
  // the sum formed in extended precision, the result stored as a Real48.
  Real48 PlusQuotient(std::int32_t numerator, std::int32_t denominator) const {
    return Plus(Extended::FromInt(numerator) / Extended::FromInt(denominator));
  }
  // The same step with the quotient already formed: a loop that adds one
  // quotient many times divides once.
  Real48 Plus(const Extended& step) const { return FromExtended(ToExtended() + step); }

  // Byte 0: exponent biased by 129 (0 means zero); bytes 1..5: the 39
  // fraction bits, least significant first; bit 7 of byte 5: the sign.
  const std::array<std::uint8_t, 6>& Bytes() const { return bytes_; }
  friend bool operator==(const Real48&, const Real48&) = default;

 private:
  std::array<std::uint8_t, 6> bytes_{};
};
