// The Windows program's PNG files, read back with libpng: every pixel as
// it was written, the pixel shape in pHYs, and every chunk's CRC right
// (libpng refuses the file otherwise).
#include "formats/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace {

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  bool hasPhys = false;
  png_uint_32 physX = 0, physY = 0;
  int physUnit = -1;
};

struct Reader {
  const std::vector<std::uint8_t>* data;
  std::size_t at = 0;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t size) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->at + size > reader->data->size()) png_error(png, "past the end");
  std::memcpy(out, reader->data->data() + reader->at, size);
  reader->at += size;
}

void Quiet(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

Decoded Decode(const std::vector<std::uint8_t>& file) {
  Decoded d;
  Reader reader{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, QuietWarning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decoded{};
  }
  png_set_read_fn(png, &reader, ReadBytes);
  // A bad CRC anywhere, an ancillary chunk's too, is an error.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  d.width = static_cast<int>(png_get_image_width(png, info));
  d.height = static_cast<int>(png_get_image_height(png, info));
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decoded{};
  }
  d.hasPhys = png_get_pHYs(png, info, &d.physX, &d.physY, &d.physUnit) != 0;
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  for (int y = 0; y < d.height; ++y)
    png_read_row(png, d.rgb.data() + static_cast<std::size_t>(y) * d.width * 3, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  d.ok = true;
  return d;
}

formats::RgbImage Pattern(int width, int height, int pixelWidth, int pixelHeight) {
  formats::RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3),
                          pixelWidth, pixelHeight};
  for (std::size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return image;
}

TEST(WindowsPng, EveryPixelReadsBackAndTheShapeIsInPhys) {
  struct Case {
    int width, height, pixelWidth, pixelHeight;
  };
  for (const Case& c : {Case{1, 1, 1, 1}, Case{3, 2, 1, 1}, Case{320, 200, 5, 6}, Case{17, 300, 2, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const formats::RgbImage image = Pattern(c.width, c.height, c.pixelWidth, c.pixelHeight);
    const Decoded d = Decode(formats::EncodePng(image));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.rgb, image.rgb);
    EXPECT_EQ(d.hasPhys, c.pixelWidth != c.pixelHeight);
    if (d.hasPhys) {
      // Pixels per unit: a pixel 5 wide and 6 tall is six to the unit
      // across and five down.
      EXPECT_EQ(d.physX, static_cast<png_uint_32>(c.pixelHeight));
      EXPECT_EQ(d.physY, static_cast<png_uint_32>(c.pixelWidth));
      EXPECT_EQ(d.physUnit, PNG_RESOLUTION_UNKNOWN);
    }
  }
}

// A screenshot as the window saves it: the frame through the DAC, each
// pixel a 5 x 6 block, 1600 x 1200 with square pixels.
TEST(WindowsPng, AScreenshotIsTheFrameAt1600By1200) {
  pc::DisplayedFrame frame;
  frame.mode = pc::GraphicsMode;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i % 251);
  for (std::size_t i = 0; i < frame.dac.size(); ++i) frame.dac[i] = static_cast<std::uint8_t>(i * 7 % 64);
  const Decoded d = Decode(formats::EncodePng(formats::ScaleUp(formats::FrameToRgb(frame), 5, 6)));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.width, 1600);
  ASSERT_EQ(d.height, 1200);
  EXPECT_FALSE(d.hasPhys);
  int wrong = 0;
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const std::uint8_t* entry = &frame.dac[frame.pixels[(y / 6) * 320 + x / 5] * 3];
      const std::uint8_t* shown = &d.rgb[(static_cast<std::size_t>(y) * 1600 + x) * 3];
      for (int c = 0; c < 3; ++c) wrong += shown[c] != pc::DacTo8Bit(entry[c]);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A file damaged in any chunk is refused by a strict reader: the CRCs
// cover every chunk's type and data.
TEST(WindowsPng, EveryChunkCarriesItsCrc) {
  const std::vector<std::uint8_t> file = formats::EncodePng(Pattern(4, 4, 5, 6));
  ASSERT_TRUE(Decode(file).ok);
  // IHDR's width, pHYs's unit, a byte of IDAT's data.
  for (std::size_t at : {std::size_t{19}, std::size_t{8 + 25 + 16}, file.size() - 12 - 5}) {
    std::vector<std::uint8_t> damaged = file;
    damaged[at] ^= 0x01;
    EXPECT_FALSE(Decode(damaged).ok) << "byte " << at;
  }
}

}  // namespace
