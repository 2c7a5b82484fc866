#include "tools/preview/screens.h"

#include <cstddef>

#include "driver/demo.h"
#include "scenes/dissolve.h"
#include "scenes/landscape.h"
#include "scenes/plasma_caption.h"
#include "scenes/title.h"
#include "textures/fractal.h"
#include "textures/random.h"

namespace preview {

namespace {

constexpr int ScreenWidth = 320, ScreenHeight = 200;

struct Buffer {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(65536, 0);
  IndexedPicture Screen() const {
    IndexedPicture picture(ScreenWidth, ScreenHeight, 0);
    std::copy(bytes.begin(), bytes.begin() + ScreenWidth * ScreenHeight, picture.pixels.begin());
    return picture;
  }
};

void Blit(Buffer& b, int x, int y, const SpriteRect& r, int lastColumn = -1) {
  BlitSprite(b.bytes.data(), static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), r.x, r.y,
             static_cast<std::uint16_t>(lastColumn >= 0 ? lastColumn : r.width - 1),
             static_cast<std::uint16_t>(r.height - 1));
}

// Runs the scenes' drawing code with ScreenBuf on the buffer and the
// random generator at seed; the show's own state is left as it was.
template <typename Draw>
void DrawWithTheScenes(Buffer& b, std::uint32_t seed, Draw draw) {
  std::uint8_t* const savedScreen = ScreenBuf;
  const std::uint32_t savedSeed = RandSeed;
  ScreenBuf = b.bytes.data();
  RandSeed = seed;
  draw();
  ScreenBuf = savedScreen;
  RandSeed = savedSeed;
}

// A fractal from the generator at seed, with a title pass's words over it.
template <std::size_t N>
void TitlePicture(Buffer& b, std::uint32_t seed, const title::Word (&words)[N]) {
  DrawWithTheScenes(b, seed, [&] {
    MakeFractal(ScreenBuf, 199, 319);
    for (const title::Word& w : words) title::DrawWord(w);
  });
}

// The caption scene's plasma in its first frame (phase 0), every caption
// over it.
void CaptionPicture(Buffer& b) {
  DrawWithTheScenes(b, RandSeed, [] {
    using namespace plasma_caption;
    const std::uint8_t savedPhase = CaptionPhase;
    BuildSineTables();
    BuildCaptionPlasmaTables();
    CaptionPhase = 0;
    DrawCaptionPlasma();
    for (const Caption& c : CaptionSchedule) DrawCaption(c);
    CaptionPhase = savedPhase;
  });
}

}  // namespace

const char* const ScreenNames = "dissolve, title1, title2, captions, landscape";

const std::vector<NamedSprite>& Sprites() {
  static const std::vector<NamedSprite> sprites = {
      {"SprGroupLogo", SprGroupLogo},   {"SprBy", SprBy},
      {"SprPresents", SprPresents},     {"Spr64kb", Spr64kb},
      {"SprCalled", SprCalled},         {"SprCodingLabel", SprCodingLabel},
      {"SprIntro", SprIntro},           {"SprCoderName", SprCoderName},
      {"SprCodingHead", SprCodingHead}, {"SprMusicianName", SprMusicianName},
      {"SprMusicLabel", SprMusicLabel}, {"SprSun", SprSun},
      {"SprTreeLine", SprTreeLine},
  };
  return sprites;
}

const SpriteRect* SpriteByName(const std::string& name) {
  for (const NamedSprite& s : Sprites()) {
    if (name == s.name || "Spr" + name == s.name) return &s.rect;
  }
  return nullptr;
}

IndexedPicture SpritePicture(const SpriteRect& sprite, std::uint8_t background) {
  Buffer b;
  std::fill(b.bytes.begin(), b.bytes.end(), background);
  Blit(b, 0, 0, sprite);
  IndexedPicture picture(sprite.width, sprite.height, background);
  for (int y = 0; y < sprite.height; ++y)
    for (int x = 0; x < sprite.width; ++x) picture.At(x, y) = b.bytes[y * ScreenWidth + x];
  return picture;
}

IndexedPicture AtlasPicture(std::uint8_t background) {
  IndexedPicture picture(AtlasWidth, AtlasHeight, background);
  for (int i = 0; i < AtlasSize; ++i)
    if (Atlas[i] != Transparent) picture.pixels[i] = Atlas[i];
  return picture;
}

bool ComposeScreen(const std::string& name, IndexedPicture& screen, Dac& dac) {
  Buffer b;
  if (name == "dissolve") {
    DrawWithTheScenes(b, 0, [] { MakeDissolvePicture(ScreenBuf); });
    dac = GradientPalette();
  } else if (name == "title1") {
    TitlePicture(b, 0x1234567, title::FirstPass);
    dac = GradientPalette();
  } else if (name == "title2") {
    TitlePicture(b, 0x89ABCDE, title::SecondPass);
    dac = GradientPalette();
  } else if (name == "captions") {
    CaptionPicture(b);
    dac = CaptionPalette();
  } else if (name == "landscape") {
    // A sky of the fractal's blue to white above, the ground dark below.
    DrawWithTheScenes(b, 0x2468ACE, [] {
      MakeFractal(ScreenBuf, 199, 319);
      for (int i = 0; i < ScreenWidth * ScreenHeight; ++i)
        ScreenBuf[i] = static_cast<std::uint8_t>(40 + ScreenBuf[i] / 3);
      for (int i = 186 * ScreenWidth; i < ScreenWidth * ScreenHeight; ++i) ScreenBuf[i] = 0;
      landscape::DrawSunAndTreeLine(150, 30);
    });
    dac = SunPalette();
  } else {
    return false;
  }
  screen = b.Screen();
  return true;
}

}  // namespace preview
