// The Windows icon file of the icon tool, read as the format lays it out:
// a directory of entries whose pictures lie one after another to the
// file's end, the small ones as bottom-up BGRA bitmaps with their mask,
// 256 as a PNG; every picture the same as the tool's PNG icon of its size.
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned U16(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// RGB bytes of a PNG, from a file or from memory.
std::vector<std::uint8_t> DecodePng(png_image& image, bool begun) {
  EXPECT_TRUE(begun) << image.message;
  if (!begun) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  return rgb;
}

TEST(Icon, TheWindowsIconFileHoldsThePngIconsPictures) {
  char pattern[] = "/tmp/seedsprout-icon-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  ChildOptions o;
  o.args = {"--ico", (folder / "seedsprout.ico").string(), (folder / "png").string()};
  const ChildResult r = RunChild(SEEDSPROUT_ICON, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::uint8_t> ico = ReadAll(folder / "seedsprout.ico");

  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(U16(ico, 0), 0u);
  EXPECT_EQ(U16(ico, 2), 1u);  // an icon, not a cursor
  const unsigned count = U16(ico, 4);
  std::vector<unsigned> sizes;
  std::size_t next = 6 + 16 * count;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const unsigned size = ico.at(entry) == 0 ? 256 : ico.at(entry);
    SCOPED_TRACE(size);
    sizes.push_back(size);
    EXPECT_EQ(ico.at(entry + 1), ico.at(entry));
    EXPECT_EQ(U16(ico, entry + 6), 32u);
    const std::uint32_t length = U32(ico, entry + 8), at = U32(ico, entry + 12);
    EXPECT_EQ(at, next);
    next = at + length;
    ASSERT_LE(next, ico.size());

    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    png_image expectedImage{};
    expectedImage.version = PNG_IMAGE_VERSION;
    const std::string pngPath = (folder / "png" / name / "apps" / "seedsprout.png").string();
    const std::vector<std::uint8_t> expected =
        DecodePng(expectedImage, png_image_begin_read_from_file(&expectedImage, pngPath.c_str()));
    ASSERT_EQ(expected.size(), size * size * 3u);

    std::vector<std::uint8_t> rgb;
    if (size == 256) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      rgb = DecodePng(image, png_image_begin_read_from_memory(&image, ico.data() + at, length));
      EXPECT_EQ(image.width, size);
    } else {
      // BITMAPINFOHEADER: the height counts the colours and the mask.
      EXPECT_EQ(U32(ico, at), 40u);
      EXPECT_EQ(U32(ico, at + 4), size);
      EXPECT_EQ(U32(ico, at + 8), 2 * size);
      EXPECT_EQ(U16(ico, at + 14), 32u);
      const std::size_t maskRow = (size + 31) / 32 * 4;
      ASSERT_EQ(length, 40 + size * size * 4 + maskRow * size);
      for (unsigned y = 0; y < size; ++y) {
        for (unsigned x = 0; x < size; ++x) {
          const std::size_t p = at + 40 + ((size - 1 - y) * size + x) * 4;
          rgb.insert(rgb.end(), {ico[p + 2], ico[p + 1], ico[p]});
          EXPECT_EQ(ico[p + 3], 0xFF);
        }
      }
      // All opaque: the mask is clear.
      for (std::size_t i = at + 40 + size * size * 4; i < at + length; ++i) ASSERT_EQ(ico[i], 0) << i;
    }
    EXPECT_EQ(rgb, expected);
  }
  EXPECT_EQ(next, ico.size());
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 24, 32, 48, 256}));
  fs::remove_all(folder);
}

}  // namespace
