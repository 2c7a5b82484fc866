// The packed form of the DOS program, which its start-up unpacks in
// 32-bit code of some thirty instructions (programs/dos/start.asm).
//
// An LZ77 format of groups: one flag byte, then eight items, one per flag
// bit from the lowest. A 0 bit is a literal byte. A 1 bit is a copy of an
// earlier stretch of the output, in two bytes, little-endian: the low 12
// bits the distance back minus 1 (1 .. 4,096), the top 4 the length minus
// 3 (3 .. 17); a top 4 of 15 has a third byte, the length minus 18
// (18 .. 273). Copies may overlap what they write. The last group stops
// where the output reaches its length, which the unpacker knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dospack {

inline constexpr std::size_t Window = 4096;
inline constexpr std::size_t MinCopy = 3;
inline constexpr std::size_t MaxCopy = 18 + 255;

std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& data);

// The `length` bytes a packed stream gives, or nothing when the stream
// ends early or a copy reaches back before the start.
std::optional<std::vector<std::uint8_t>> Unpack(const std::vector<std::uint8_t>& packed, std::size_t length);

}  // namespace dospack
