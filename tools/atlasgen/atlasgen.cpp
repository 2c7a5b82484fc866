// seedsprout-atlasgen: draws the picture atlas.
//
//   seedsprout-atlasgen OUTPUT.png [TITLE_FONT [CAPTION_FONT]]
//
// Sets every word in League Spartan ExtraBold (Debian package
// fonts-league-spartan) unless other font files are given (one for the
// logo and the title words, one for the closing captions); draws the sun
// and the tree line, and writes the 320 x 137 atlas as an 8-bit indexed
// PNG in the landscape's palette (the gradient palette with the sun's
// colours), index 255 marked transparent. Run by hand after changing the
// artwork; the build reads the PNG it writes (assets/atlas/atlas.png).
//
// Every word is fitted into its rectangle of the sprite catalogue, so the
// layout follows pictures/sprites.h; the tool refuses to write an atlas
// that breaks one of the catalogue's rules it knows about.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pictures/sprites.h"
#include "tools/atlasgen/lettering.h"
#include "tools/atlasgen/scenery.h"
#include "tools/common/options.h"
#include "tools/preview/picture.h"

namespace {

using atlasgen::Font;
using atlasgen::Lettering;
using preview::IndexedPicture;

constexpr const char* DefaultTitleFont = "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-ExtraBold.otf";
constexpr const char* DefaultCaptionFont = DefaultTitleFont;
constexpr std::uint8_t Clear = Transparent;
constexpr std::uint64_t TreeSeed = 0x5EED5EED;

// The landscape's palette, as SetGradientPalette and SetSunColours leave
// the DAC (6-bit components; entry 0 black): the one palette in which
// every part of the atlas shows its intended colours. Written out here
// because the generator stands apart from the system; a test holds the
// committed picture's palette to the show's own.
preview::Dac AtlasPalette() {
  preview::Dac dac{};
  auto put = [&](int e, int r, int g, int b) {
    dac[e * 3] = static_cast<std::uint8_t>(r);
    dac[e * 3 + 1] = static_cast<std::uint8_t>(g);
    dac[e * 3 + 2] = static_cast<std::uint8_t>(b);
  };
  for (int k = 0; k < 64; ++k) {
    put(k + 1, 0, 0, k);
    put(k + 65, k, k, 63);
    put(k + 129, 63 - k, 63 - k, 63 - k);
  }
  for (int e = 193; e <= 255; ++e) put(e, 0, e & 63, 0);
  put(252, 63, 63, 0);
  put(253, 63, 50, 0);
  put(254, 63, 40, 0);
  return dac;
}

// Atlas pixels a word may cover: a rectangle, inclusive.
struct Box {
  int left, top, right, bottom;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

Box Inside(const SpriteRect& r) { return {r.x, r.y, r.x + r.width - 1, r.y + r.height - 1}; }

// A word set at `em` pixels per em, brought down to pixels in a canvas
// wide enough for it; the ink starts near (Pad, Pad).
Lettering SetWord(const Font& font, const std::string& text, double em, double tracking, double shift = 0) {
  const auto spans = font.Spans(text, em, tracking);
  const int pad = 4;
  const int width = static_cast<int>(std::ceil(spans.back().inkRight - spans.front().inkLeft)) + 2 * pad;
  const int height = static_cast<int>(std::ceil(1.5 * em)) + 2 * pad;
  return atlasgen::Downsample(font.Render(text, em, tracking, pad - spans.front().inkLeft + shift, pad + em, width, height));
}

// Copies a word into the atlas with its ink's top left corner at (x, y),
// shading it from rim to peak. The depths are scaled so that the deepest
// pixel of the word gets the peak.
void Stamp(IndexedPicture& atlas, const Lettering& word, int x, int y, int rim, int peak,
           const std::function<bool(int, int)>& keep = nullptr) {
  double deepest = 0;
  for (int wy = 0; wy < word.height; ++wy)
    for (int wx = 0; wx < word.width; ++wx)
      if (word.Opaque(wx, wy)) deepest = std::max(deepest, word.Depth(wx, wy));
  for (int wy = word.top; wy <= word.bottom; ++wy) {
    for (int wx = word.left; wx <= word.right; ++wx) {
      if (!word.Opaque(wx, wy)) continue;
      const int ax = x + wx - word.left, ay = y + wy - word.top;
      if (keep && !keep(ax, ay)) continue;
      const bool edge = !word.Opaque(wx - 1, wy) || !word.Opaque(wx + 1, wy) || !word.Opaque(wx, wy - 1) ||
                        !word.Opaque(wx, wy + 1);
      atlas.At(ax, ay) = atlasgen::ShadeIndex(word.Depth(wx, wy) / deepest, edge, rim, peak);
    }
  }
}

// The largest size (in quarter pixels per em, up to maxEm) at which the
// word's ink fits the box.
double FitSize(const Font& font, const std::string& text, const Box& box, double maxEm, double tracking = 0) {
  auto fits = [&](double em) {
    const Lettering word = SetWord(font, text, em, tracking);
    return word.right - word.left + 1 <= box.Width() && word.bottom - word.top + 1 <= box.Height();
  };
  // Ink grows with the size, so the largest fitting size is found by
  // halving the interval, in quarter pixels.
  int lo = 8 * 4, hi = static_cast<int>(maxEm * 4);
  if (!fits(lo / 4.0)) throw std::runtime_error("\"" + text + "\" does not fit its rectangle at any size");
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (fits(mid / 4.0)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo / 4.0;
}

// Sets a word centred in its box; returns where its ink's top left went.
std::pair<int, int> PlaceWord(IndexedPicture& atlas, const Font& font, const std::string& text, const Box& box,
                              double em, int rim, int peak, double tracking = 0) {
  const Lettering word = SetWord(font, text, em, tracking);
  const int w = word.right - word.left + 1, h = word.bottom - word.top + 1;
  if (w > box.Width() || h > box.Height()) throw std::runtime_error("\"" + text + "\" is too large for its box");
  const int x = box.left + (box.Width() - w) / 2, y = box.top + (box.Height() - h) / 2;
  Stamp(atlas, word, x, y, rim, peak);
  std::fprintf(stderr, "  %-14s em %5.2f  ink %3d x %2d at (%3d, %3d)\n", ("\"" + text + "\"").c_str(), em, w, h, x, y);
  return {x, y};
}

// The logo: "Seed Sprouts" on one line, its last glyph in columns
// 262..277 and column 261 clear, so that the title scene's copy of the
// first 261 columns reads "Seed Sprout". The letters are spaced evenly; the
// size is the largest at which the final "s" is at most 16 columns wide and
// the whole line fits 31 rows.
void DrawLogo(IndexedPicture& atlas, Font& font, int rim, int peak) {
  const Box box = Inside(SprGroupLogo);
  constexpr int LastGlyphLeft = 262, LastGlyphRight = 277;
  // The tallest line that fits the rows, then widened until its final "s"
  // is exactly as wide as its columns: broad lettering, as logos were.
  const double em = FitSize(font, "Seed Sprout", {0, 0, 999, box.bottom}, 60);
  for (double stretch = 0.8; stretch <= 2; stretch += 0.005) {
    font.SetStretch(stretch);
    const Lettering s = SetWord(font, "s", em, 0);
    if (s.right - s.left + 1 != LastGlyphRight - LastGlyphLeft + 1) continue;
    // The line is longer than the letters: open the letter spacing until
    // the room left between the two words is no more than a word space.
    const double wordSpace = font.Spans("x x", em, 0)[2].pen - font.Spans("xx", em, 0)[1].pen;
    for (double tracking = 1; tracking < 8; tracking += 0.05) {
      // "Sprout" where its own "s" would put the last glyph at column 262;
      // "Seed" from column 0; what is left goes between the words.
      const Lettering seed = SetWord(font, "Seed", em, tracking);
      const Lettering sprout = SetWord(font, "Sprout", em, tracking);
      const auto spans = font.Spans("Sprouts", em, tracking);
      const int sproutLeft = LastGlyphLeft - static_cast<int>(std::lround(spans[6].inkLeft - spans[0].inkLeft));
      const int sproutRight = sproutLeft + sprout.right - sprout.left;
      const int gap = sproutLeft - (box.left + seed.right - seed.left) - 1;
      if (gap > wordSpace + 3 * tracking) continue;
      // All three canvases put the baseline at the same height.
      const int top = std::min({seed.top, sprout.top, s.top});
      const int bottom = std::max({seed.bottom, sprout.bottom, s.bottom});
      if (sproutRight > LastGlyphLeft - 2 || bottom - top + 1 > box.Height()) break;
      Stamp(atlas, seed, box.left, box.top + seed.top - top, rim, peak);
      Stamp(atlas, sprout, sproutLeft, box.top + sprout.top - top, rim, peak);
      Stamp(atlas, s, LastGlyphLeft, box.top + s.top - top, rim, peak);
      std::fprintf(stderr, "  \"Seed Sprouts\"  em %5.2f  stretch %.3f  tracking %.2f  word gap %d  ink %d x %d\n", em,
                  stretch, tracking, gap, LastGlyphRight + 1 - box.left, bottom - top + 1);
      font.SetStretch(1);
      return;
    }
  }
  throw std::runtime_error("no width fits the logo's layout");
}

// "Coding:" in two pieces that the caption scene puts side by side: the
// head (atlas 131..151, rows 59..81) holds the "C" and the left part of the
// "o", the label (264..319, rows 35..60) the rest. Head column 151 and
// label column 264 land on the same screen column, and the label is drawn
// second, so the word is cut there: the seam column goes to the label,
// and the head's copy of it stays clear (but for the musician's four
// pixels, which the label covers). The label's rows start level with the
// head's, so one canvas of 76 x 26 pixels holds the whole word.
void DrawCoding(IndexedPicture& atlas, const Font& font, double em, int rim, int peak) {
  const std::string text = "Coding:";
  constexpr int HeadColumns = 20;         // canvas 0..19 -> atlas 131..150
  constexpr int CanvasWidth = 20 + 56;    // the seam, canvas column 20, is label column 264
  constexpr int HeadRows = 22;            // head row 81 is the tree line's: clear
  constexpr int CanvasHeight = 26;
  constexpr int CoverTop = 68 - 59, CoverBottom = 71 - 59;  // the musician's pixels, on the seam
  for (double size = em; size >= 10; size -= 0.125) {
    for (double shift = 0; shift < 1; shift += 0.25) {
      const Lettering word = SetWord(font, text, size, 0, shift);
      const int w = word.right - word.left + 1, h = word.bottom - word.top + 1;
      if (w > CanvasWidth || h > CanvasHeight) continue;
      const auto spans = font.Spans(text, size, 0);
      for (int dx = 0; dx + w <= CanvasWidth; ++dx) {
        for (int dy = 0; dy + h <= CanvasHeight; ++dy) {
          auto at = [&](int cx, int cy) {
            const int wx = cx - dx + word.left, wy = cy - dy + word.top;
            return wx >= word.left && wx <= word.right && wy >= word.top && wy <= word.bottom && word.Opaque(wx, wy);
          };
          // The o's left ink edge in canvas columns.
          const double oLeft = spans[1].inkLeft - spans[0].inkLeft + dx + shift;
          if (oLeft > HeadColumns - 2.5 || oLeft < HeadColumns - 7) continue;
          bool ok = true;
          for (int cy = HeadRows; cy < CanvasHeight && ok; ++cy)
            for (int cx = 0; cx < HeadColumns; ++cx)
              if (at(cx, cy)) ok = false;
          for (int cy = CoverTop; cy <= CoverBottom && ok; ++cy)
            if (!at(HeadColumns, cy)) ok = false;
          // The halves meet: every head pixel at the seam has a label pixel beside it.
          int meeting = 0;
          for (int cy = 0; cy < CanvasHeight && ok; ++cy) {
            if (at(HeadColumns - 1, cy) && !at(HeadColumns, cy)) ok = false;
            if (at(HeadColumns - 1, cy)) ++meeting;
          }
          if (!ok || meeting < 4) continue;
          const int headLeft = SprCodingHead.x, headTop = SprCodingHead.y;
          const int labelLeft = SprCodingLabel.x - HeadColumns, labelTop = SprCodingLabel.y;
          Stamp(atlas, word, headLeft + dx, headTop + dy, rim, peak,
                [&](int ax, int) { return ax < headLeft + HeadColumns; });
          Stamp(atlas, word, labelLeft + dx, labelTop + dy, rim, peak,
                [&](int ax, int) { return ax >= SprCodingLabel.x; });
          std::fprintf(stderr, "  \"%s\"  em %5.2f  ink %d x %d, seam %.2f px into the o\n", text.c_str(), size, w, h,
                      HeadColumns - oLeft);
          return;
        }
      }
    }
  }
  throw std::runtime_error("no layout of \"Coding:\" meets at its seam");
}

// The musician's handle. Its first letter starts in column 152, one short of
// the rectangle's edge, because column 151 is shared with the head of
// "Coding:"; four pixels of it, a spur at the letter's waist, stand in
// column 151 (rows 68..71), and the caption scene copies them with the head
// too, where "Coding:" covers them.
void DrawMusician(IndexedPicture& atlas, const Font& font, const std::string& text, double em, int rim, int peak) {
  const Box box{SprMusicianName.x + 1, SprMusicianName.y, SprMusicianName.x + SprMusicianName.width - 1, 80};
  const auto [x, y] = PlaceWord(atlas, font, text, box, em, rim, peak);
  (void)y;
  if (x != box.left) {
    // Left-align so that the spur touches the letter.
    for (int ay = box.top; ay <= box.bottom; ++ay)
      for (int ax = box.left; ax <= box.right; ++ax) {
        const int from = ax + (x - box.left);
        atlas.At(ax, ay) = from <= box.right ? atlas.At(from, ay) : Clear;
      }
  }
  for (int ay = 68; ay <= 71; ++ay) {
    if (atlas.At(152, ay) == Clear) throw std::runtime_error("the handle's first letter does not reach its spur");
    atlas.At(151, ay) = static_cast<std::uint8_t>(rim);
  }
}

void Check(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("the atlas breaks a rule: ") + what);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  options::Parser parser("seedsprout-atlasgen", "OUTPUT.png [TITLE_FONT [CAPTION_FONT]]",
                         "Draws the picture atlas: the lettering in League Spartan ExtraBold unless other font\n"
                         "files are given, the sun and the tree line.");
  parser.Operands(&args, 1, 3);
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  // The output is checked before the atlas is drawn.
  output::OutputFile out;
  std::string error;
  if (!out.Open(args[0], error)) {
    std::fprintf(stderr, "seedsprout-atlasgen: %s\n", error.c_str());
    return 2;
  }
  try {
    Font font(args.size() >= 2 ? args[1] : DefaultTitleFont);
    Font captionFont(args.size() >= 3 ? args[2] : DefaultCaptionFont);
    IndexedPicture atlas(AtlasWidth, AtlasHeight, Clear);

    std::fputs("title words\n", stderr);
    DrawLogo(atlas, font, 200, 254);
    const Box by = Inside(SprBy);
    PlaceWord(atlas, font, "by", by, FitSize(font, "by", by, 60), 200, 254);
    // The title words share one size, the largest that fits them all.
    const Box presents = Inside(SprPresents), kb = Inside(Spr64kb), called = Inside(SprCalled);
    const Box intro{SprIntro.x, SprIntro.y, SprIntro.x + SprIntro.width - 1, 80};
    const double titleEm = std::min({FitSize(font, "presents", presents, 60), FitSize(font, "64kb", kb, 60),
                                     FitSize(font, "Called", called, 60), FitSize(font, "intro", intro, 60)});
    PlaceWord(atlas, font, "presents", presents, titleEm, 198, 254);
    PlaceWord(atlas, font, "64kb", kb, titleEm, 198, 254);
    PlaceWord(atlas, font, "Called", called, titleEm, 198, 253);
    PlaceWord(atlas, font, "intro", intro, titleEm, 198, 254);

    std::fputs("captions\n", stderr);
    const Box music{SprMusicLabel.x, SprMusicLabel.y, SprMusicLabel.x + SprMusicLabel.width - 1, 80};
    const double captionEm = FitSize(captionFont, "Music:", music, 60);
    PlaceWord(atlas, captionFont, "Music:", music, captionEm, 198, 241);
    DrawCoding(atlas, captionFont, captionEm, 198, 239);
    const Box coder{SprCoderName.x, SprCoderName.y, SprCoderName.x + SprCoderName.width - 1, 80};
    const Box musician{SprMusicianName.x + 1, SprMusicianName.y, SprMusicianName.x + SprMusicianName.width - 1, 80};
    const double handleEm = std::min(FitSize(captionFont, "Radix", coder, 60), FitSize(captionFont, "Bloom", musician, 60));
    PlaceWord(atlas, captionFont, "Radix", coder, handleEm, 198, 241);
    DrawMusician(atlas, captionFont, "Bloom", handleEm, 198, 240);

    std::fputs("scenery\n", stderr);
    atlasgen::DrawSun(atlas, SprSun.x, SprSun.y, SprSun.width, SprSun.height, 2, SprMusicLabel.x - SprSun.x);
    atlasgen::DrawTreeLine(atlas, SprTreeLine.x, SprTreeLine.y, SprTreeLine.width, SprTreeLine.height, 232,
                           TreeSeed);

    for (int y = 0; y < AtlasHeight; ++y) Check(atlas.At(261, y) == Clear || y > 30, "logo column 261 is not clear");

    if (!preview::WriteIndexedPng(out, atlas, AtlasPalette(), Transparent, error)) {
      std::fprintf(stderr, "seedsprout-atlasgen: %s\n", error.c_str());
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seedsprout-atlasgen: %s\n", e.what());
    return 2;
  }
  return 0;
}
