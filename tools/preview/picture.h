// Pictures of palette indices, and the two ways of saving one: as an
// indexed PNG (the atlas source) or as an RGB PNG seen through a palette
// (previews).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/output.h"
#include "tools/preview/palettes.h"

namespace preview {

struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // width * height, rows top to bottom

  IndexedPicture() = default;
  IndexedPicture(int w, int h, std::uint8_t fill)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// An 8-bit palette PNG with the 256 entries of dac; entry `transparent`
// (if 0..255) is marked fully transparent in the file. Written to an
// opened output and committed (so the file only appears complete), or to
// a path through one; false with a reason naming the file.
bool WriteIndexedPng(output::OutputFile& file, const IndexedPicture& picture, const Dac& dac, int transparent,
                     std::string& error);
bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture, const Dac& dac, int transparent,
                     std::string& error);

// An RGB PNG of the picture seen through dac, each pixel blown up to a
// scale x scale block; written like WriteIndexedPng.
bool WriteRgbPng(output::OutputFile& file, const IndexedPicture& picture, const Dac& dac, int scale,
                 std::string& error);
bool WriteRgbPng(const std::string& path, const IndexedPicture& picture, const Dac& dac, int scale, std::string& error);

}  // namespace preview
