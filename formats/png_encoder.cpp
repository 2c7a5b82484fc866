#include "formats/png_encoder.h"

#include <zlib.h>

#include <cstring>

namespace formats {

namespace {

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk: its length, type and data, and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  PutBig32(out, static_cast<std::uint32_t>(size));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const RgbImage& image) {
  // The rows, each after its filter byte (0: none).
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(image.height) * (rowBytes + 1), 0);
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(raw.data() + static_cast<std::size_t>(y) * (rowBytes + 1) + 1,
                image.rgb.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) !=
      Z_OK) {
    return {};
  }

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBig32(header, static_cast<std::uint32_t>(image.width));
  PutBig32(header, static_cast<std::uint32_t>(image.height));
  // 8 bits a sample, RGB, deflate, the adaptive filters, not interlaced.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PutChunk(out, "IHDR", header.data(), header.size());
  if (image.pixelWidth != image.pixelHeight) {
    // Pixels per unit across and down: a pixel 5 wide and 6 tall is six to
    // the unit across and five down; the unit is unknown (0).
    std::vector<std::uint8_t> physical;
    PutBig32(physical, static_cast<std::uint32_t>(image.pixelHeight));
    PutBig32(physical, static_cast<std::uint32_t>(image.pixelWidth));
    physical.push_back(0);
    PutChunk(out, "pHYs", physical.data(), physical.size());
  }
  PutChunk(out, "IDAT", packed.data(), packedSize);
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace formats
