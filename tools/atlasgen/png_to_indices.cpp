// seedsprout-atlas-png: the atlas picture as the program embeds it.
//
//   seedsprout-atlas-png ATLAS.png OUTPUT.bin
//
// Reads an 8-bit indexed PNG of 320 x 137 pixels and writes its palette
// indices, row by row, 43,840 bytes. The palette and any transparency in
// the file only serve viewers: the indices are the picture. Anything else
// (another size, a true-colour or grey picture, fewer bits per pixel)
// stops the build.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/options.h"

namespace {

constexpr png_uint_32 Width = 320, Height = 137;

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-atlas-png: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  options::Parser parser("seedsprout-atlas-png", "ATLAS.png OUTPUT.bin",
                         "Writes the palette indices of the 320 x 137 atlas picture, as the program embeds them.");
  parser.Operands(&operands, 2, 2);
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  const std::string input = operands[0], output = operands[1];
  std::FILE* file = std::fopen(input.c_str(), "rb");
  if (!file) return Fail("cannot read " + input);

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    std::fclose(file);
    return Fail("out of memory");
  }
  std::vector<unsigned char> pixels(static_cast<std::size_t>(Width) * Height);
  std::string problem;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return Fail(input + " is not a readable PNG");
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (colour != PNG_COLOR_TYPE_PALETTE || depth != 8) {
    problem = "must be an indexed picture with 8 bits per pixel";
  } else if (width != Width || height != Height) {
    problem = "is " + std::to_string(width) + " x " + std::to_string(height) + ", the atlas is 320 x 137";
  } else if (interlace != PNG_INTERLACE_NONE) {
    problem = "must not be interlaced";
  } else {
    for (png_uint_32 y = 0; y < Height; ++y) png_read_row(png, pixels.data() + y * Width, nullptr);
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  if (!problem.empty()) return Fail(input + " " + problem);

  const std::string temporary = output + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return Fail("cannot write " + output);
  const bool written = std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    return Fail("cannot write " + output);
  }
  return 0;
}
