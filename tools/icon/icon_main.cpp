// seedsprout-icon: the program's icon, drawn from the show's own art.
//
//   seedsprout-icon [--ico FILE] [FOLDER]
//
// Writes FOLDER/SIZExSIZE/apps/seedsprout.png for each of the usual icon
// sizes (16 to 256), and with --ico the Windows program's icon file: the
// small sizes as 32-bit bitmaps, 256 as a PNG: the landscape screen's sun over its sky, with the
// tree line raised to just below the sun, cut square as it is seen on a
// 4:3 screen (its pixels are 5:6) and brought to each size by averaging
// the area each icon pixel covers.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "formats/output.h"
#include "formats/png.h"
#include "platform/printable.h"
#include "tools/common/options.h"
#include "tools/preview/screens.h"

namespace {

// The part of the screen in the icon, in its own pixels: 132 x 110 of them
// are square on screen (132 * 5 = 110 * 6). The tree line is drawn again at
// TreesY, so that it fills the lower third.
constexpr int CropX = 124, CropY = 28, CropWidth = 132, CropHeight = 110;
constexpr int TreesY = 92;
constexpr int Sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

formats::RgbImage Resample(const formats::RgbImage& source, int size) {
  formats::RgbImage icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 3), 1, 1};
  const double sx = static_cast<double>(source.width) / size, sy = static_cast<double>(source.height) / size;
  for (int oy = 0; oy < size; ++oy) {
    for (int ox = 0; ox < size; ++ox) {
      const double x0 = ox * sx, x1 = x0 + sx, y0 = oy * sy, y1 = y0 + sy;
      double sum[3] = {0, 0, 0}, area = 0;
      for (int y = static_cast<int>(y0); y < y1 && y < source.height; ++y) {
        const double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < x1 && x < source.width; ++x) {
          const double w = (std::min<double>(x + 1, x1) - std::max<double>(x, x0)) * h;
          const std::uint8_t* p = &source.rgb[(static_cast<std::size_t>(y) * source.width + x) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * w;
          area += w;
        }
      }
      for (int c = 0; c < 3; ++c) {
        icon.rgb[(static_cast<std::size_t>(oy) * size + ox) * 3 + c] =
            static_cast<std::uint8_t>(std::lround(sum[c] / area));
      }
    }
  }
  return icon;
}

// Windows' icon file: a directory of its pictures, then the pictures. The
// small ones are bitmaps (a BITMAPINFOHEADER of twice the height, the
// colours bottom up as BGRA, then the transparency mask, all opaque), 256
// is a PNG file as it is.
constexpr int IcoSizes[] = {16, 24, 32, 48, 256};

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v)), out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

std::vector<std::uint8_t> IcoBitmap(const formats::RgbImage& icon) {
  std::vector<std::uint8_t> out;
  const int size = icon.width;
  Put32(out, 40), Put32(out, static_cast<std::uint32_t>(size)), Put32(out, static_cast<std::uint32_t>(2 * size));
  Put16(out, 1), Put16(out, 32);
  const std::uint32_t maskRow = static_cast<std::uint32_t>((size + 31) / 32 * 4);
  Put32(out, 0), Put32(out, static_cast<std::uint32_t>(size * size * 4) + maskRow * size);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &icon.rgb[(static_cast<std::size_t>(y) * size + x) * 3];
      out.insert(out.end(), {p[2], p[1], p[0], 0xFF});
    }
  }
  out.insert(out.end(), maskRow * size, 0);
  return out;
}

bool PngBytes(const formats::RgbImage& icon, std::vector<std::uint8_t>& out, std::string& error) {
  char* data = nullptr;
  std::size_t length = 0;
  std::FILE* memory = ::open_memstream(&data, &length);
  if (!memory) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = formats::WritePng(memory, icon, error);
  std::fclose(memory);
  if (written) out.assign(data, data + length);
  std::free(data);
  return written;
}

bool IcoFile(const formats::RgbImage& crop, std::vector<std::uint8_t>& out, std::string& error) {
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int size : IcoSizes) {
    const formats::RgbImage icon = Resample(crop, size);
    if (size < 256) {
      pictures.push_back(IcoBitmap(icon));
    } else if (!PngBytes(icon, pictures.emplace_back(), error)) {
      return false;
    }
  }
  out.clear();
  Put16(out, 0), Put16(out, 1), Put16(out, static_cast<unsigned>(std::size(IcoSizes)));
  std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * std::size(IcoSizes));
  for (std::size_t i = 0; i < std::size(IcoSizes); ++i) {
    const std::uint8_t side = static_cast<std::uint8_t>(IcoSizes[i] % 256);  // 0 stands for 256
    out.insert(out.end(), {side, side, 0, 0});
    Put16(out, 1), Put16(out, 32);
    Put32(out, static_cast<std::uint32_t>(pictures[i].size())), Put32(out, at);
    at += static_cast<std::uint32_t>(pictures[i].size());
  }
  for (const auto& p : pictures) out.insert(out.end(), p.begin(), p.end());
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-icon: %s\n", pc::Printable(message).c_str());
  return output::ToolError;
}

bool MakeFolder(const std::string& path, std::string& error) {
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  std::string ico;
  options::Parser parser("seedsprout-icon", "[FOLDER]",
                         "Draws the program's icon from the show's art, as FOLDER/NxN/apps/seedsprout.png.");
  parser.Text("--ico", "FILE", &ico, "also (or only) the Windows icon file FILE");
  parser.Operands(&operands, 0, 1);
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  if (operands.empty() && ico.empty()) return parser.Fail("nothing to draw: give FOLDER, --ico FILE or both");

  preview::IndexedPicture screen;
  preview::Dac dac;
  if (!preview::ComposeScreen("landscape", screen, dac)) return parser.Fail("no landscape screen");
  // BlitSprite draws into a whole 64 KB segment.
  std::vector<std::uint8_t> segment(65536, 0);
  std::copy(screen.pixels.begin(), screen.pixels.end(), segment.begin());
  BlitSprite(segment.data(), 0, TreesY, SprTreeLine.x, SprTreeLine.y, SprTreeLine.width - 1, SprTreeLine.height - 1);
  BlitSprite(segment.data(), 232, TreesY, SprTreeLine.x, SprTreeLine.y, 87, SprTreeLine.height - 1);
  std::copy(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(screen.pixels.size()),
            screen.pixels.begin());
  formats::RgbImage crop{CropWidth, CropHeight, std::vector<std::uint8_t>(CropWidth * CropHeight * 3), 5, 6};
  const pc::Colours colours = pc::DacColours(dac.data());
  for (int y = 0; y < CropHeight; ++y) {
    for (int x = 0; x < CropWidth; ++x) {
      const pc::Rgb c = colours[screen.At(CropX + x, CropY + y)];
      std::uint8_t* out = &crop.rgb[(y * CropWidth + x) * 3];
      out[0] = c.r, out[1] = c.g, out[2] = c.b;
    }
  }
  // Every file is written in full before any takes its name, so that a
  // failure (a full disk) leaves the icons as they were.
  std::string error;
  output::OutputFile icoFile;
  std::vector<std::uint8_t> icoBytes;
  if (!ico.empty()) {
    if (!icoFile.Open(ico, error) || !IcoFile(crop, icoBytes, error)) return Fail(error);
    if (!icoFile.Write(icoBytes.data(), icoBytes.size())) return Fail("cannot write " + icoFile.Name());
    if (!icoFile.Finish(error)) return Fail(error);
  }
  output::OutputFile files[std::size(Sizes)];
  for (std::size_t i = 0; !operands.empty() && i < std::size(Sizes); ++i) {
    const std::string folder = operands[0] + "/" + std::to_string(Sizes[i]) + "x" + std::to_string(Sizes[i]) + "/apps";
    if (!MakeFolder(folder, error) || !files[i].Open(folder + "/seedsprout.png", error)) return Fail(error);
  }
  for (std::size_t i = 0; !operands.empty() && i < std::size(Sizes); ++i) {
    if (!formats::WritePng(files[i].Stream(), Resample(crop, Sizes[i]), error)) {
      return Fail("cannot write " + files[i].Name() + ": " + error);
    }
    if (!files[i].Finish(error)) return Fail(error);
  }
  if (!ico.empty() && !icoFile.Commit(error)) return Fail(error);
  for (std::size_t i = 0; !operands.empty() && i < std::size(Sizes); ++i) {
    if (!files[i].Commit(error)) return Fail(error);
  }
  return 0;
}
