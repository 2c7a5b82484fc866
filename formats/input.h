// Reading a tool's input file whole, with a reason for every failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace output {

// Opens path for reading (O_RDONLY, close-on-exec) on a descriptor above
// the standard ones, so that an input never takes the place of a closed
// standard output. -1 with errno when it cannot.
int OpenForReading(const std::string& path);

// Reads the file at path (a regular file, FIFO or device, not a
// directory), at most limit bytes. False with a one-line reason naming the
// file: it cannot be opened, is a directory, cannot be read, or is larger
// than limit.
bool ReadInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& data, std::string& error);

}  // namespace output
