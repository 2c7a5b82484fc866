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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/input.h"
#include "formats/output.h"
#include "platform/printable.h"
#include "tools/common/options.h"

namespace {

constexpr png_uint_32 Width = 320, Height = 137;

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-atlas-png: %s\n", pc::Printable(message).c_str());
  return 2;
}

// The file being decoded and libpng's complaint about it, if any.
struct Reader {
  const std::uint8_t* data;
  std::size_t size, at;
  char why[200];
};

void OnError(png_structp png, png_const_charp message) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(r->why, sizeof r->why, "%s", message);
  png_longjmp(png, 1);
}

// libpng's warnings (an unknown chunk and the like) are of no concern here.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->size - r->at < size) png_error(png, "the file ends too soon");
  std::memcpy(data, r->data + r->at, size);
  r->at += size;
}

enum class Decoded { Ok, Unreadable, NotIndexed8, WrongSize, Interlaced };

// Decodes the picture into pixels (Width x Height); libpng jumps back
// here on an error, so nothing in this function has a destructor.
Decoded Decode(Reader& reader, unsigned char* pixels, png_uint_32& width, png_uint_32& height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(reader.why, sizeof reader.why, "out of memory");
    return Decoded::Unreadable;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decoded::Unreadable;
  }
  png_set_read_fn(png, &reader, ReadBytes);
  png_read_info(png, info);
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  Decoded result = Decoded::Ok;
  if (colour != PNG_COLOR_TYPE_PALETTE || depth != 8) {
    result = Decoded::NotIndexed8;
  } else if (width != Width || height != Height) {
    result = Decoded::WrongSize;
  } else if (interlace != PNG_INTERLACE_NONE) {
    result = Decoded::Interlaced;
  } else {
    for (png_uint_32 y = 0; y < Height; ++y) png_read_row(png, pixels + y * Width, nullptr);
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  options::Parser parser("seedsprout-atlas-png", "ATLAS.png OUTPUT.bin",
                         "Writes the palette indices of the atlas picture, row by row, as the program embeds them.");
  parser.Operands(&args, 2, 2);
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  const std::string& input = args[0];
  // The output is checked before the picture is read.
  output::OutputFile out;
  std::string error;
  const std::vector<output::NamedFile> outputs{{"OUTPUT.bin", args[1]}}, inputs{{"ATLAS.png", input}};
  if (!output::CheckDistinct(outputs, inputs, error) || !out.Open(args[1], error)) {
    return Fail(error);
  }
  std::vector<std::uint8_t> file;
  if (!output::ReadInput(input, 16 << 20, file, error)) return Fail(error);

  Reader reader{file.data(), file.size(), 0, ""};
  std::vector<unsigned char> pixels(static_cast<std::size_t>(Width) * Height);
  png_uint_32 width = 0, height = 0;
  switch (Decode(reader, pixels.data(), width, height)) {
    case Decoded::Ok: break;
    case Decoded::Unreadable: return Fail(input + " is not a readable PNG: " + reader.why);
    case Decoded::NotIndexed8: return Fail(input + " must be an indexed picture with 8 bits per pixel");
    case Decoded::WrongSize:
      return Fail(input + " is " + std::to_string(width) + " x " + std::to_string(height) + ", the atlas is 320 x 137");
    case Decoded::Interlaced: return Fail(input + " must not be interlaced");
  }
  out.Write(pixels.data(), pixels.size());
  if (!out.Commit(error)) return Fail(error);
  return 0;
}
