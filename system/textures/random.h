// The system's one random number generator.
//
// A 32-bit linear congruential generator, seed * 134775813 + 1 before every
// draw, started at 0 and never reseeded, so that every run of the show
// draws the same numbers and shows the same pictures.
#pragma once

#include <cstdint>

extern std::uint32_t RandSeed;

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetRandomUnit();

// A whole number uniform in 0 .. n - 1, for n in 1 .. 65535: the seed
// times n, shifted right by 32. A draw below 0 is 0 (but still steps the
// generator).
std::uint16_t RandomBelow(std::uint16_t n);

// A real number uniform in [0, 1): (the seed as a signed number + 2^31) / 2^32.
double RandomReal();
