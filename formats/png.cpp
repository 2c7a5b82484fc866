/*
 * Encodes an RGB picture through libpng into a stdio stream that the caller has opened and still
 * owns. WritePng puts a PngSink on its stack and CreatePngWriter ties the libpng struct to it, so
 * the encoded bytes go out through SinkWrite. An error raised inside libpng jumps back to the
 * setjmp in WritePng, which frees the structs and takes its reason from the errno the sink saved.
 */
#include "formats/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace formats {

namespace {

void SinkWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // Cleared so that an older errno is not reported as the cause; a short write that sets none is
  // recorded as EIO.
  errno = 0;
  if (std::fwrite(data, 1, size, sink->file) != size) {
    sink->writeErrno = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

// Nothing is flushed here, so bytes may still sit in the stdio buffer when WritePng returns true;
// whoever owns the file finds late write errors on flush or close.
void SinkFlush(png_structp) {}

// The library's own messages stay quiet: the caller says what went wrong.
void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

}  // namespace

std::string PngSink::Reason() const { return writeErrno != 0 ? std::strerror(writeErrno) : "PNG encoding failed"; }

png_struct_def* CreatePngWriter(PngSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (png) png_set_write_fn(png, &sink, SinkWrite, SinkFlush);
  return png;
}

bool WritePng(std::FILE* file, const RgbImage& image, std::string& error) {
  PngSink sink{file};
  png_structp png = CreatePngWriter(sink);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  // Must come before the first call that can fail, since QuietError jumps here. png and info keep
  // their values until they are destroyed, so both can be freed after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = sink.Reason();
    return false;
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.pixelWidth != image.pixelHeight) {
    // Pixels per unit across and down: a pixel 5 wide and 6 tall is six to
    // the unit across and five down.
    png_set_pHYs(png, info, static_cast<png_uint_32>(image.pixelHeight), static_cast<png_uint_32>(image.pixelWidth),
                 PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace formats
