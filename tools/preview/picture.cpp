#include "tools/preview/picture.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "formats/png.h"
#include "platform/machine.h"

namespace preview {

namespace {

// The end of writing a PNG to out: the encoder's reason (which is the
// system's for a failed write), or the commit.
bool Complete(output::OutputFile& out, bool encoded, const std::string& encoderError, std::string& error) {
  if (!encoded) {
    error = "cannot write " + out.Name() + ": " + encoderError;
    out.Discard();
    return false;
  }
  return out.Commit(error);
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture, const Dac& dac, int transparent,
                     std::string& error) {
  output::OutputFile out;
  return out.Open(path, error) && WriteIndexedPng(out, picture, dac, transparent, error);
}

bool WriteRgbPng(const std::string& path, const IndexedPicture& picture, const Dac& dac, int scale,
                 std::string& error) {
  output::OutputFile out;
  return out.Open(path, error) && WriteRgbPng(out, picture, dac, scale, error);
}

bool WriteIndexedPng(output::OutputFile& out, const IndexedPicture& picture, const Dac& dac, int transparent,
                     std::string& error) {
  formats::PngSink sink{out.Stream()};
  png_structp png = formats::CreatePngWriter(sink);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    return Complete(out, false, "out of memory", error);
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Complete(out, false, sink.Reason(), error);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const pc::Colours shown = pc::DacColours(dac.data());
  png_color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {shown[i].r, shown[i].g, shown[i].b};
  png_set_PLTE(png, info, colours, 256);
  png_byte alpha[256];
  if (transparent >= 0 && transparent < 256) {
    for (int i = 0; i < 256; ++i) alpha[i] = i == transparent ? 0 : 255;
    png_set_tRNS(png, info, alpha, transparent + 1, nullptr);
  }
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.pixels.data() + static_cast<std::size_t>(y) * picture.width);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return Complete(out, true, "", error);
}

bool WriteRgbPng(output::OutputFile& out, const IndexedPicture& picture, const Dac& dac, int scale,
                 std::string& error) {
  if (scale < 1) scale = 1;
  formats::RgbImage image;
  image.width = picture.width * scale;
  image.height = picture.height * scale;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  const pc::Colours colours = pc::DacColours(dac.data());
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const pc::Rgb c = colours[picture.At(x / scale, y / scale)];
      std::uint8_t* out = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      out[0] = c.r, out[1] = c.g, out[2] = c.b;
    }
  }
  std::string encoderError;
  const bool encoded = formats::WritePng(out.Stream(), image, encoderError);
  return Complete(out, encoded, encoderError, error);
}

}  // namespace preview
