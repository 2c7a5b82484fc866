// The song module compiled into the program (the tracker module format of
// music/module.h), copied to the heap by the music unit and never changed.
#pragma once

#include <cstddef>

inline constexpr std::size_t SongSize = 8955;
extern const unsigned char SongData[SongSize];
