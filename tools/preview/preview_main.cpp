// seedsprout-preview: pictures of the atlas, for judging the artwork by eye.
//
//   seedsprout-preview [options] OUTPUT.png
//     --sprite NAME      one sprite (SprGroupLogo .. SprTreeLine; the "Spr" may be left off)
//     --atlas            the whole atlas
//     --screen NAME      a screen composed as a scene composes it
//                        (dissolve, title1, title2, captions, landscape)
//     --palette NAME     gradient, sun or caption (sprites and atlas; default gradient)
//     --background N     the index behind sprites and atlas (default 0)
//     --crop X,Y,W,H     only that part of the picture
//     --scale N          blow each pixel up to N x N (default 3)
#include <cstdio>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "tools/common/options.h"
#include "tools/preview/screens.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "seedsprout-preview: %s\n", pc::Printable(message).c_str());
  return 2;
}

struct Crop {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
};

// X,Y,W,H, four whole numbers; whether they lie in the picture is checked
// once the picture is known.
bool ParseCrop(const std::string& text, Crop& crop) {
  std::int64_t* fields[] = {&crop.x, &crop.y, &crop.w, &crop.h};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
    if (comma == std::string::npos) return false;
    if (!options::ParseWholeNumber(text.substr(start, comma - start), i < 2 ? 0 : 1, INT32_MAX, *fields[i])) {
      return false;
    }
    start = comma + 1;
  }
  return true;
}

std::string SpriteNames() {
  std::string names;
  for (const preview::NamedSprite& s : preview::Sprites()) names += (names.empty() ? "" : ", ") + std::string(s.name);
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sprite, screen, palette = "gradient", cropText;
  bool atlas = false;
  int scale = 3, background = 0;
  std::vector<std::string> operands;
  options::Parser parser("seedsprout-preview", "OUTPUT.png",
                         "Draws a sprite, the atlas or a screen of the show, for judging the artwork by eye.");
  parser.Text("--sprite", "NAME", &sprite, "one sprite (SprGroupLogo .. SprTreeLine; the \"Spr\" may be left off)");
  parser.Flag("--atlas", &atlas, "the whole atlas");
  parser.Text("--screen", "NAME", &screen,
              std::string("a screen composed as a scene composes it (") + preview::ScreenNames + ")");
  parser.Text("--palette", "NAME", &palette, "gradient, sun or caption (sprites and atlas; default gradient)");
  parser.Number("--background", "N", 0, 255, &background, "the index behind sprites and atlas (default 0)");
  parser.Text("--crop", "X,Y,W,H", &cropText, "only that part of the picture");
  parser.Number("--scale", "N", 1, 16, &scale, "blow each pixel up to N x N (default 3)");
  parser.Operands(&operands, 1, 1);
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  if (int(!sprite.empty()) + int(!screen.empty()) + int(atlas) != 1) {
    return parser.Fail("takes one of --sprite NAME, --atlas and --screen NAME (see --help)");
  }
  // A screen has the palette and background its scene gives it.
  for (const char* option : {"--palette", "--background"}) {
    if (!screen.empty() && parser.Given(option)) {
      return parser.Fail(std::string(option) + " is for --sprite and --atlas, not --screen");
    }
  }
  Crop crop;
  if (!cropText.empty() && !ParseCrop(cropText, crop)) {
    return parser.Fail("--crop takes X,Y,W,H, four whole numbers, not '" + cropText + "'");
  }
  // The output is checked before the picture is drawn.
  output::OutputFile out;
  std::string error;
  if (!out.Open(operands[0], error)) return Fail(error);

  preview::IndexedPicture picture;
  preview::Dac dac;
  if (!screen.empty()) {
    if (!preview::ComposeScreen(screen, picture, dac)) {
      return parser.Fail("no screen " + screen + " (there are " + preview::ScreenNames + ")");
    }
  } else {
    if (!preview::PaletteByName(palette, dac))
      return parser.Fail("no palette " + palette + " (gradient, sun, caption)");
    if (atlas) {
      picture = preview::AtlasPicture(static_cast<std::uint8_t>(background));
    } else {
      const SpriteRect* rect = preview::SpriteByName(sprite);
      if (!rect) return parser.Fail("no sprite " + sprite + " (there are " + SpriteNames() + ")");
      picture = preview::SpritePicture(*rect, static_cast<std::uint8_t>(background));
    }
  }
  if (!cropText.empty()) {
    // In 64 bits, so that no sum of the fields can overflow.
    if (crop.x + crop.w > picture.width || crop.y + crop.h > picture.height) {
      return parser.Fail("--crop " + cropText + " is not a part of the picture (" + std::to_string(picture.width) +
                         " x " + std::to_string(picture.height) + ")");
    }
    const int x = static_cast<int>(crop.x), y = static_cast<int>(crop.y);
    preview::IndexedPicture part(static_cast<int>(crop.w), static_cast<int>(crop.h), 0);
    for (int py = 0; py < part.height; ++py)
      for (int px = 0; px < part.width; ++px) part.At(px, py) = picture.At(x + px, y + py);
    picture = part;
  }
  if (!preview::WriteRgbPng(out, picture, dac, scale, error)) return Fail(error);
  return 0;
}
