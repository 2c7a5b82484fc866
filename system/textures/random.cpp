/*
 * Both draws step one shared seed before using it, so the number and order of calls, whichever
 * function makes them, decide every later value.
 */
#include "textures/random.h"

std::uint32_t RandSeed = 0;

void ResetRandomUnit() { RandSeed = 0; }

namespace {
constexpr std::uint32_t Multiplier = 0x08088405;  // 134,775,813

void NextSeed() { RandSeed = RandSeed * Multiplier + 1; }
}  // namespace

std::uint16_t RandomBelow(std::uint16_t n) {
  NextSeed();
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(RandSeed) * n) >> 32);
}

double RandomReal() {
  NextSeed();
  return (static_cast<double>(static_cast<std::int32_t>(RandSeed)) + 2147483648.0) / 4294967296.0;
}
