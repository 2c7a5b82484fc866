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
#include "platform/printable.h"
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

// How a word is drawn: the weight added to its strokes, the gap between
// its letters (a fraction of the size), its frame and its bevel, and the
// range of indices it is shaded in.
struct Look {
  double weight;    // atlas pixels added to every stroke
  double gap;       // the optical gap between letters' frames, per em
  int rim, shadow;  // the dark frame, in pixels
  double bevel;     // atlas pixels
  atlasgen::Finish finish;
  int low, high;  // indices: the frame at low, the light at high
};

// A word set at `em` pixels per em, brought down to pixels in a canvas
// wide enough for it and framed; its ink starts near (Pad, Pad).
Lettering SetWord(Font& font, const std::string& text, double em, const Look& look, double tracking = 0,
                  double shift = 0) {
  font.SetWeight(look.weight);
  // Between two letters lie the first one's rim and shadow and the second
  // one's rim, then the gap.
  font.SetOpticalGap(look.gap * em + 2 * look.rim + look.shadow);
  const auto spans = font.Spans(text, em, tracking);
  const int pad = 4 + look.rim + look.shadow;
  double inkLeft = spans.front().inkLeft, inkRight = spans.back().inkRight;
  for (const auto& span : spans) {
    inkLeft = std::min(inkLeft, span.inkLeft);
    inkRight = std::max(inkRight, span.inkRight);
  }
  const int width = static_cast<int>(std::ceil(inkRight - inkLeft)) + 2 * pad;
  const int height = static_cast<int>(std::ceil(1.5 * em)) + 2 * pad;
  Lettering word =
      atlasgen::Downsample(font.Render(text, em, tracking, pad - inkLeft + shift, pad + em, width, height), look.bevel);
  atlasgen::Frame(word, look.rim, look.shadow);
  return word;
}

// The index of one pixel of a word: its frame at the bottom of the range,
// its ink by the bevel's light.
std::uint8_t Shade(const Lettering& word, int wx, int wy, const Look& look, int high) {
  if (!word.Ink(wx, wy)) return static_cast<std::uint8_t>(look.low);
  const double height = word.bottom > word.top ? double(wy - word.top) / (word.bottom - word.top) : 0.5;
  return atlasgen::InkIndex(word.Light(wx, wy), height, look.finish, look.low, high);
}

// Copies a word into the atlas with its top left corner at (x, y), up to
// index `high` (the look's own unless given).
void Stamp(IndexedPicture& atlas, const Lettering& word, int x, int y, const Look& look,
           const std::function<bool(int, int)>& keep = nullptr, int high = 0) {
  for (int wy = word.top; wy <= word.bottom; ++wy) {
    for (int wx = word.left; wx <= word.right; ++wx) {
      if (!word.Opaque(wx, wy)) continue;
      const int ax = x + wx - word.left, ay = y + wy - word.top;
      if (keep && !keep(ax, ay)) continue;
      atlas.At(ax, ay) = Shade(word, wx, wy, look, high ? high : look.high);
    }
  }
}

// The largest size (in quarter pixels per em, up to maxEm) at which the
// word fits the box.
double FitSize(Font& font, const std::string& text, const Box& box, double maxEm, const Look& look) {
  auto fits = [&](double em) {
    const Lettering word = SetWord(font, text, em, look);
    return word.right - word.left + 1 <= box.Width() && word.bottom - word.top + 1 <= box.Height();
  };
  // The word grows with the size, so the largest fitting size is found by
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

// Sets a word centred in its box; returns where its top left went.
std::pair<int, int> PlaceWord(IndexedPicture& atlas, Font& font, const std::string& text, const Box& box, double em,
                              const Look& look) {
  const Lettering word = SetWord(font, text, em, look);
  const int w = word.right - word.left + 1, h = word.bottom - word.top + 1;
  if (w > box.Width() || h > box.Height()) throw std::runtime_error("\"" + text + "\" is too large for its box");
  const int x = box.left + (box.Width() - w) / 2, y = box.top + (box.Height() - h) / 2;
  Stamp(atlas, word, x, y, look);
  std::fprintf(stderr, "  %-14s em %5.2f  %3d x %2d at (%3d, %3d)\n", ("\"" + text + "\"").c_str(), em, w, h, x, y);
  return {x, y};
}

// The logo: "Seed Sprouts" on one line, its last glyph in columns
// 262..277 and column 261 clear, so that the title scene's copy of the
// first 261 columns reads "Seed Sprout". The size is the largest at which
// the line fits 31 rows; the final "s" is as wide as its 16 columns, the
// other letters a little broader (broad lettering, as logos were). The
// gap between the letters is then opened evenly until what is left
// between the words is a word space. Returns that gap, per em, for the
// other title words to share.
double DrawLogo(IndexedPicture& atlas, Font& font, Look look) {
  const Box box = Inside(SprGroupLogo);
  constexpr int LastGlyphLeft = 262, LastGlyphRight = 277;
  constexpr double Broader = 1.5;
  const std::string name = "Seed", word = "Sprout", last = "s";
  const double em = FitSize(font, name + " " + word, {0, 0, 999, box.bottom}, 80, look);
  auto width = [](const Lettering& w) { return w.right - w.left + 1; };
  double finalStretch = 0;
  for (double stretch = 0.6; stretch <= 2 && !finalStretch; stretch += 0.005) {
    font.SetStretch(stretch);
    if (width(SetWord(font, last, em, look)) == LastGlyphRight - LastGlyphLeft + 1) finalStretch = stretch;
  }
  if (!finalStretch) throw std::runtime_error("no width of the final glyph fills its columns");
  const Lettering s = SetWord(font, last, em, look);
  const double stretch = finalStretch * Broader;
  font.SetStretch(stretch);
  for (; look.gap < 0.5; look.gap += 0.002) {
    const double gap = look.gap * em + 2 * look.rim + look.shadow;
    const double wordSpace = font.Spans("x x", em, 0)[2].pen - font.Spans("xx", em, 0)[1].pen + gap;
    const Lettering first = SetWord(font, name, em, look);
    const Lettering second = SetWord(font, word, em, look);
    // The second word where its own last glyph would put the final one
    // at column 262 (or further left, to keep column 261 clear); the name
    // from column 0; what is left goes between the words.
    const auto spans = font.Spans(word + last, em, 0);
    int secondLeft = LastGlyphLeft - static_cast<int>(std::lround(spans.back().inkLeft - spans[0].inkLeft));
    secondLeft = std::min(secondLeft, LastGlyphLeft - 1 - width(second));
    const int between = secondLeft - (box.left + width(first) - 1) - 1;
    // The words' frames are in `between`; the word space lies between
    // their inks.
    if (between - look.rim - look.shadow - look.rim > wordSpace) continue;
    const int top = std::min({first.top, second.top, s.top});
    const int bottom = std::max({first.bottom, second.bottom, s.bottom});
    if (between < 0 || bottom - top + 1 > box.Height()) break;
    Stamp(atlas, first, box.left, box.top + first.top - top, look);
    Stamp(atlas, second, secondLeft, box.top + second.top - top, look);
    Stamp(atlas, s, LastGlyphLeft, box.top + s.top - top, look);
    std::fprintf(stderr,
                 "  \"%s %s%s\"  em %5.2f  stretch %.3f (final glyph %.3f)  gap %.2f  between words %d  %d x %d\n",
                 name.c_str(), word.c_str(), last.c_str(), em, stretch, finalStretch, gap, between,
                 LastGlyphRight + 1 - box.left, bottom - top + 1);
    font.SetStretch(1);
    return look.gap;
  }
  throw std::runtime_error("no gap fits the logo's layout");
}

// "Coding:" in two pieces that the caption scene puts side by side: the
// head (atlas 131..151, rows 59..81) holds the "C" and the left part of the
// "o", the label (264..319, rows 35..60) the rest. Head column 151 and
// label column 264 land on the same screen column, and the label is drawn
// second, so the word is cut there: the seam column goes to the label,
// and the head's copy of it stays clear (but for the musician's four
// pixels, which the label covers). The label's rows start level with the
// head's, so one canvas of 76 x 26 pixels holds the whole word.
void DrawCoding(IndexedPicture& atlas, Font& font, double em, const Look& look, int headHigh) {
  const std::string text = "Coding:";
  constexpr int HeadColumns = 20;       // canvas 0..19 -> atlas 131..150
  constexpr int CanvasWidth = 20 + 56;  // the seam, canvas column 20, is label column 264
  constexpr int HeadRows = 22;          // head row 81 is the tree line's: clear
  constexpr int CanvasHeight = 26;
  constexpr int CoverTop = 68 - 59, CoverBottom = 71 - 59;  // the musician's pixels, on the seam
  for (double size = em; size >= 10; size -= 0.125) {
    for (double shift = 0; shift < 1; shift += 0.25) {
      const Lettering word = SetWord(font, text, size, look, 0, shift);
      const int w = word.right - word.left + 1, h = word.bottom - word.top + 1;
      if (w > CanvasWidth || h > CanvasHeight) continue;
      const auto spans = font.Spans(text, size, 0);
      for (int dx = 0; dx + w <= CanvasWidth; ++dx) {
        for (int dy = 0; dy + h <= CanvasHeight; ++dy) {
          auto at = [&](int cx, int cy) {
            const int wx = cx - dx + word.left, wy = cy - dy + word.top;
            return wx >= word.left && wx <= word.right && wy >= word.top && wy <= word.bottom && word.Opaque(wx, wy);
          };
          // The o's left ink edge in canvas columns (the word's frame
          // starts `rim` columns before its ink).
          const double oLeft = spans[1].inkLeft - spans[0].inkLeft + dx + look.rim + shift;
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
          Stamp(
              atlas, word, headLeft + dx, headTop + dy, look, [&](int ax, int) { return ax < headLeft + HeadColumns; },
              headHigh);
          Stamp(atlas, word, labelLeft + dx, labelTop + dy, look, [&](int ax, int) { return ax >= SprCodingLabel.x; });
          std::fprintf(stderr, "  \"%s\"  em %5.2f  %d x %d, seam %.2f px into the o\n", text.c_str(), size, w, h,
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
// "Coding:"; four pixels of it, a spur of its frame at the letter's waist,
// stand in column 151 (rows 68..71), and the caption scene copies them with
// the head too, where "Coding:" covers them.
void DrawMusician(IndexedPicture& atlas, Font& font, const std::string& text, double em, const Look& look) {
  const Box box{SprMusicianName.x + 1, SprMusicianName.y, SprMusicianName.x + SprMusicianName.width - 1, 80};
  const auto [x, y] = PlaceWord(atlas, font, text, box, em, look);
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
    atlas.At(151, ay) = static_cast<std::uint8_t>(look.low);
  }
}

void Check(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("the atlas breaks a rule: ") + what);
}

void DrawTitleWords(IndexedPicture& atlas, Font& font) {
  std::fprintf(stderr, "title words\n");
  // The title words: a bevel lit from the upper left inside a dark rim
  // with a drop shadow, the light in the brightest indices.
  Look title{0, 0, 1, 1, 1.7, {0.72, 0.4, 0.3}, 198, 254};
  Look logo = title;
  logo.gap = 0.02;
  logo.weight = 0.8;
  logo.low = 200;
  // The other title words are spaced as the logo is.
  title.gap = DrawLogo(atlas, font, logo);
  const Box by = Inside(SprBy);
  Look byLook = logo;
  byLook.weight = 0;
  PlaceWord(atlas, font, "by", by, FitSize(font, "by", by, 60, byLook), byLook);
  // The title words share one size, the largest that fits them all.
  const Box presents = Inside(SprPresents), kb = Inside(Spr64kb), called = Inside(SprCalled);
  const Box intro{SprIntro.x, SprIntro.y, SprIntro.x + SprIntro.width - 1, 80};
  const double titleEm =
      std::min({FitSize(font, "presents", presents, 60, title), FitSize(font, "64kb", kb, 60, title),
                FitSize(font, "Called", called, 60, title), FitSize(font, "intro", intro, 60, title)});
  PlaceWord(atlas, font, "presents", presents, titleEm, title);
  PlaceWord(atlas, font, "64kb", kb, titleEm, title);
  Look calledLook = title;
  calledLook.high = 253;
  PlaceWord(atlas, font, "Called", called, titleEm, calledLook);
  PlaceWord(atlas, font, "intro", intro, titleEm, title);
}

void DrawCaptions(IndexedPicture& atlas, Font& captionFont) {
  std::fprintf(stderr, "captions\n");
  // The captions lie over a plasma as bright as their brightest index
  // and of the same hue: their strokes are bright all through, with a
  // slight bevel, framed in a rim of the darkest index and a drop shadow.
  const Look caption{0, 0.04, 1, 1, 1.0, {0.95, 0.8}, 198, 241};
  const Box music{SprMusicLabel.x, SprMusicLabel.y, SprMusicLabel.x + SprMusicLabel.width - 1, 80};
  const double captionEm = FitSize(captionFont, "Music:", music, 60, caption);
  PlaceWord(atlas, captionFont, "Music:", music, captionEm, caption);
  DrawCoding(atlas, captionFont, captionEm, caption, 239);
  const Box coder{SprCoderName.x, SprCoderName.y, SprCoderName.x + SprCoderName.width - 1, 80};
  const Box musician{SprMusicianName.x + 1, SprMusicianName.y, SprMusicianName.x + SprMusicianName.width - 1, 80};
  const double handleEm =
      std::min(FitSize(captionFont, "Radix", coder, 60, caption), FitSize(captionFont, "Bloom", musician, 60, caption));
  PlaceWord(atlas, captionFont, "Radix", coder, handleEm, caption);
  Look musicianLook = caption;
  musicianLook.high = 240;
  DrawMusician(atlas, captionFont, "Bloom", handleEm, musicianLook);
}

void DrawScenery(IndexedPicture& atlas) {
  std::fprintf(stderr, "scenery\n");
  // The landscape draws the sun no lower than row 130 and counts on its
  // pixels ending by screen row 181.
  atlasgen::DrawSun(atlas, SprSun.x, SprSun.y, SprSun.width, SprSun.height, 2, SprMusicLabel.x - SprSun.x, 181 - 130);
  atlasgen::DrawTreeLine(atlas, SprTreeLine.x, SprTreeLine.y, SprTreeLine.width, SprTreeLine.height, 232, TreeSeed);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  options::Parser parser("seedsprout-atlasgen", "OUTPUT.png [TITLE_FONT [CAPTION_FONT]]",
                         "Draws the picture atlas: the lettering in League Spartan ExtraBold unless other font\n"
                         "files are given, the sun and the tree line.");
  parser.Operands(&args, 1, 3);
  if (const auto exit = parser.Run(argc, argv)) return *exit;
  // The output is checked before the atlas is drawn; it must not be one
  // of the fonts.
  std::vector<output::NamedFile> fonts;
  if (args.size() >= 2) fonts.push_back({"TITLE_FONT", args[1]});
  if (args.size() >= 3) fonts.push_back({"CAPTION_FONT", args[2]});
  output::OutputFile out;
  std::string error;
  if (!output::CheckDistinct({{"OUTPUT.png", args[0]}}, fonts, error) || !out.Open(args[0], error)) {
    std::fprintf(stderr, "seedsprout-atlasgen: %s\n", pc::Printable(error).c_str());
    return 2;
  }
  try {
    Font font(args.size() >= 2 ? args[1] : DefaultTitleFont);
    Font captionFont(args.size() >= 3 ? args[2] : DefaultCaptionFont);
    IndexedPicture atlas(AtlasWidth, AtlasHeight, Clear);

    DrawTitleWords(atlas, font);
    DrawCaptions(atlas, captionFont);
    DrawScenery(atlas);

    for (int y = 0; y < AtlasHeight; ++y) Check(atlas.At(261, y) == Clear || y > 30, "logo column 261 is not clear");

    if (!preview::WriteIndexedPng(out, atlas, AtlasPalette(), Transparent, error)) {
      std::fprintf(stderr, "seedsprout-atlasgen: %s\n", pc::Printable(error).c_str());
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seedsprout-atlasgen: %s\n", e.what());
    return 2;
  }
  return 0;
}
