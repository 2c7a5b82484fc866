// 64-bit unsigned division on a 32-bit processor, which divides at most a
// 64-bit number by a 32-bit one (DIV). The compiler calls it for every
// 64-bit quotient and remainder (freestanding.cpp); the zoom-out divides
// once per pixel, so it takes the processor's DIV twice at most, never a
// loop over the bits.
#pragma once

#include <cstdint>

namespace pc::dos {

struct Quotient64 {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// divisor != 0.
Quotient64 Divide64(std::uint64_t dividend, std::uint64_t divisor);

}  // namespace pc::dos
