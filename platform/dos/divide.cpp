#include "platform/dos/divide.h"

namespace pc::dos {

namespace {

// (high:low) / divisor for high < divisor, so that the quotient fits in
// 32 bits: one DIV.
std::uint32_t DivideBy32(std::uint32_t high, std::uint32_t low, std::uint32_t divisor, std::uint32_t& remainder) {
  std::uint32_t quotient;
  asm("divl %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor) : "cc");
  return quotient;
}

}  // namespace

Quotient64 Divide64(std::uint64_t dividend, std::uint64_t divisor) {
  const auto high = static_cast<std::uint32_t>(dividend >> 32);
  const auto low = static_cast<std::uint32_t>(dividend);
  if ((divisor >> 32) == 0) {
    // Schoolbook division in two 32-bit digits.
    const auto d = static_cast<std::uint32_t>(divisor);
    std::uint32_t rest;
    const std::uint32_t upper = DivideBy32(0, high, d, rest);
    const std::uint32_t lower = DivideBy32(rest, low, d, rest);
    return Quotient64{static_cast<std::uint64_t>(upper) << 32 | lower, rest};
  }
  // A divisor of more than 32 bits: the quotient fits in 32 bits. The top
  // 32 bits of the normalised divisor into half the dividend give it, or
  // one more than it; one comparison settles which.
  const int shift = __builtin_clz(static_cast<std::uint32_t>(divisor >> 32));
  const auto top = static_cast<std::uint32_t>((divisor << shift) >> 32);
  const std::uint64_t half = dividend >> 1;
  std::uint32_t unused;
  const std::uint32_t estimate =
      DivideBy32(static_cast<std::uint32_t>(half >> 32), static_cast<std::uint32_t>(half), top, unused);
  std::uint64_t quotient = (static_cast<std::uint64_t>(estimate) << shift) >> 31;
  if (quotient != 0) --quotient;
  if (dividend - quotient * divisor >= divisor) ++quotient;
  return Quotient64{quotient, dividend - quotient * divisor};
}

}  // namespace pc::dos
