// The committed atlas picture is what the program embeds: the same indices
// byte for byte, and a palette that shows them as the landscape does.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "pictures/atlas.h"
#include "platform/machine.h"
#include "tools/preview/palettes.h"

namespace {

// Decodes the PNG at SEEDSPROUT_ATLAS_PNG with libpng and holds it against the compiled-in Atlas,
// the sun palette and the Transparent index. ReadPng asks libpng for no transformations, so the
// pixels arrive as stored palette indices, not as colours. The test checks the size before the
// pixels and each table's length before its entries.
struct PngPicture {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  std::vector<png_byte> pixels;
  std::vector<png_color> palette;
  std::vector<png_byte> alpha;
};

bool ReadPng(const char* path, PngPicture& out) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error in any later call by jumping back here, so a damaged file returns
  // false with out possibly half filled.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out.width, &out.height, &out.depth, &out.colour, nullptr, nullptr, nullptr);
  png_colorp colours = nullptr;
  int count = 0;
  // The colours belong to libpng's structures, so they are copied before those are destroyed;
  // without a palette chunk the vector stays empty.
  if (png_get_PLTE(png, info, &colours, &count)) out.palette.assign(colours, colours + count);
  png_bytep alpha = nullptr;
  int alphas = 0;
  if (png_get_tRNS(png, info, &alpha, &alphas, nullptr)) out.alpha.assign(alpha, alpha + alphas);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  // Row y starts at y * width, the same row-by-row layout as Atlas.
  for (png_uint_32 y = 0; y < out.height; ++y) png_read_row(png, out.pixels.data() + y * out.width, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

TEST(AtlasPicture, IsTheEmbeddedAtlasInTheLandscapePalette) {
  PngPicture picture;
  ASSERT_TRUE(ReadPng(SEEDSPROUT_ATLAS_PNG, picture)) << SEEDSPROUT_ATLAS_PNG;
  EXPECT_EQ(picture.colour, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(picture.depth, 8);
  // A wrong size must end the test here, as std::equal below reads one Atlas byte per picture
  // pixel.
  ASSERT_EQ(picture.width, static_cast<png_uint_32>(AtlasWidth));
  ASSERT_EQ(picture.height, static_cast<png_uint_32>(AtlasHeight));
  EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), Atlas));

  const preview::Dac sun = preview::SunPalette();
  ASSERT_EQ(picture.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    // Each entry takes three consecutive DAC values: entry 2 is sun[6], sun[7] and sun[8].
    EXPECT_EQ(picture.palette[i].red, pc::DacTo8Bit(sun[i * 3])) << "entry " << i;
    EXPECT_EQ(picture.palette[i].green, pc::DacTo8Bit(sun[i * 3 + 1])) << "entry " << i;
    EXPECT_EQ(picture.palette[i].blue, pc::DacTo8Bit(sun[i * 3 + 2])) << "entry " << i;
  }
  // Viewers show index 255 as transparent, and nothing else.
  ASSERT_EQ(picture.alpha.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(picture.alpha[i], i == Transparent ? 0 : 255) << "entry " << i;
}

}  // namespace
