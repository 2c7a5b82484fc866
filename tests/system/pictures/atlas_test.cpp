// The compiled-in atlas against its catalogue: every rectangle holds only
// its own indices, everything else is transparent, and the places where
// the scenes rely on particular pixels (the logo's cut, the overlaps, the
// seam of "Coding:", the tree line's rows and columns) are as they need to
// be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pictures/sprites.h"

namespace {

std::uint8_t At(int x, int y) { return Atlas[y * AtlasWidth + x]; }
// Beyond the atlas counts as transparent.
bool Opaque(int x, int y) { return x >= 0 && y >= 0 && x < AtlasWidth && y < AtlasHeight && At(x, y) != Transparent; }

struct Entry {
  const char* name;
  SpriteRect rect;
  std::set<int> indices;  // the indices allowed in the rectangle
  bool lettering;
  int rim, peak;  // lettering: the lowest and highest index it reaches
};

std::set<int> Range(int lo, int hi) {
  std::set<int> s;
  for (int i = lo; i <= hi; ++i) s.insert(i);
  return s;
}

const std::vector<Entry>& Catalogue() {
  static const std::vector<Entry> entries = {
      {"SprGroupLogo", SprGroupLogo, Range(200, 254), true, 200, 254},
      {"SprBy", SprBy, Range(200, 254), true, 200, 254},
      {"SprPresents", SprPresents, Range(198, 254), true, 198, 254},
      {"Spr64kb", Spr64kb, Range(198, 254), true, 198, 254},
      {"SprCalled", SprCalled, Range(198, 253), true, 198, 253},
      {"SprCodingLabel", SprCodingLabel, Range(198, 241), true, 198, 0},
      {"SprIntro", SprIntro, Range(198, 254), true, 198, 254},
      {"SprCoderName", SprCoderName, Range(198, 241), true, 198, 0},
      {"SprCodingHead", SprCodingHead, Range(198, 239), true, 198, 0},
      {"SprMusicianName", SprMusicianName, Range(198, 240), true, 198, 0},
      {"SprMusicLabel", SprMusicLabel, Range(198, 241), true, 198, 0},
      {"SprSun", SprSun, Range(252, 254), false, 0, 0},
      {"SprTreeLine", SprTreeLine, {166, 224, 228, 232, 236, 241}, false, 0, 0},
  };
  return entries;
}

bool Contains(const SpriteRect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

std::vector<const Entry*> Owners(int x, int y) {
  std::vector<const Entry*> owners;
  for (const Entry& e : Catalogue())
    if (Contains(e.rect, x, y)) owners.push_back(&e);
  return owners;
}

TEST(Atlas, RectanglesHoldOnlyTheirIndicesAndTheRestIsTransparent) {
  for (int y = 0; y < AtlasHeight; ++y) {
    for (int x = 0; x < AtlasWidth; ++x) {
      const int v = At(x, y);
      const auto owners = Owners(x, y);
      if (owners.empty()) {
        ASSERT_EQ(v, Transparent) << "outside every sprite at " << x << ", " << y;
        continue;
      }
      if (v == Transparent) continue;
      for (const Entry* e : owners)
        ASSERT_TRUE(e->indices.count(v)) << e->name << " holds " << v << " at " << x << ", " << y;
    }
  }
  // Every rectangle lies inside the atlas, and none is empty.
  for (const Entry& e : Catalogue()) {
    EXPECT_LE(e.rect.x + e.rect.width, AtlasWidth) << e.name;
    EXPECT_LE(e.rect.y + e.rect.height, AtlasHeight) << e.name;
    int opaque = 0;
    for (int y = e.rect.y; y < e.rect.y + e.rect.height; ++y)
      for (int x = e.rect.x; x < e.rect.x + e.rect.width; ++x) opaque += Opaque(x, y);
    EXPECT_GT(opaque, e.rect.width * e.rect.height / 10) << e.name;
  }
}

TEST(Atlas, SharedCellsAreTransparentButTheMusiciansFourPixels) {
  int shared = 0;
  for (int y = 0; y < AtlasHeight; ++y) {
    for (int x = 0; x < AtlasWidth; ++x) {
      if (Owners(x, y).size() < 2) continue;
      ++shared;
      const bool musician = x == 151 && y >= 68 && y <= 71;
      EXPECT_EQ(Opaque(x, y), musician) << x << ", " << y;
    }
  }
  // Column 151 rows 59..81 (23), row 81 columns 131..150 (20), rows 81..83
  // columns 151..219 less the cell (151, 81) counted already (3 x 69 - 1),
  // rows 81..82 columns 253..318 (2 x 66).
  EXPECT_EQ(shared, 23 + 20 + (3 * 69 - 1) + 2 * 66);
}

TEST(Atlas, LetteringIsShadedFromADarkRimToABrightMiddle) {
  for (const Entry& e : Catalogue()) {
    if (!e.lettering) continue;
    int lowest = 255, highest = 0, edges = 0, darkEdges = 0;
    const int top = *e.indices.rbegin();
    for (int y = e.rect.y; y < e.rect.y + e.rect.height; ++y) {
      for (int x = e.rect.x; x < e.rect.x + e.rect.width; ++x) {
        if (!Opaque(x, y) || Owners(x, y).size() > 1) continue;
        const int v = At(x, y);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        // A pixel on the edge of a stroke: one of its four neighbours is
        // transparent.
        auto inked = [&](int nx, int ny) { return Contains(e.rect, nx, ny) && Opaque(nx, ny); };
        const bool edge = !inked(x - 1, y) || !inked(x + 1, y) || !inked(x, y - 1) || !inked(x, y + 1);
        if (!edge) continue;
        ++edges;
        darkEdges += v <= e.rim + (top - e.rim) / 3;
      }
    }
    EXPECT_EQ(lowest, e.rim) << e.name;
    if (e.peak) {
      EXPECT_EQ(highest, e.peak) << e.name << " does not reach its brightest index";
    }
    EXPECT_GE(highest, top - 4) << e.name << " stays dark";
    // Crisp, dark rims: nearly every edge pixel in the lowest third.
    EXPECT_GE(darkEdges * 100, edges * 90) << e.name << ": " << darkEdges << " of " << edges << " edge pixels dark";
  }
}

// A word as the scenes show it, drawn on a transparent picture: one
// sprite, or for "Coding:" its two pieces side by side as the caption
// scene draws them. A pixel is dark (the frame: rim and shadow) when it
// lies in the lowest third of the word's range, bright (the stroke) above.
struct Word {
  std::string name;
  int rim = 0, top = 0;
  std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(65536, Transparent);

  int Third() const { return (top - rim) / 3; }
  int At(int x, int y) const { return x >= 0 && y >= 0 && x < 320 && y < 200 ? picture[y * 320 + x] : Transparent; }
  bool Inked(int x, int y) const { return At(x, y) != Transparent; }
  bool Bright(int x, int y) const { return Inked(x, y) && At(x, y) > rim + Third(); }
  bool Dark(int x, int y) const { return Inked(x, y) && At(x, y) <= rim + Third(); }
};

const Entry& Find(const std::string& name) {
  for (const Entry& e : Catalogue())
    if (e.name == name) return e;
  throw std::runtime_error(name);
}

Word Shown(const std::string& name) {
  Word w;
  w.name = name;
  auto draw = [&](const Entry& e, int x, int y) {
    BlitSprite(w.picture.data(), static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
               static_cast<std::uint16_t>(e.rect.x), static_cast<std::uint16_t>(e.rect.y),
               static_cast<std::uint16_t>(e.rect.width - 1), static_cast<std::uint16_t>(e.rect.height - 1));
    w.rim = e.rim;
    w.top = std::max(w.top, *e.indices.rbegin());
  };
  if (name == "Coding:") {
    draw(Find("SprCodingHead"), 50, 110);
    draw(Find("SprCodingLabel"), 70, 110);
  } else {
    draw(Find(name), 10, 10);
  }
  return w;
}

TEST(Atlas, EveryStrokeIsFramedDarkWithAShadowBelowAndRight) {
  for (const char* name : {"SprGroupLogo", "SprBy", "SprPresents", "Spr64kb", "SprCalled", "SprIntro",
                           "Coding:", "SprCoderName", "SprMusicLabel", "SprMusicianName"}) {
    const Word w = Shown(name);
    int strokes = 0, shadowed = 0, shadowSide = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (!w.Bright(x, y)) continue;
        ++strokes;
        // No stroke pixel touches the background, diagonals included.
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            EXPECT_TRUE(w.Inked(x + dx, y + dy)) << name << ": stroke unframed at " << x << ", " << y;
        // Where the stroke ends towards the lower right, its rim follows and
        // then its drop shadow (or another letter's stroke, framed itself).
        if (w.Bright(x + 1, y + 1)) continue;
        ++shadowSide;
        shadowed += w.Dark(x + 1, y + 1) && w.Inked(x + 2, y + 2);
      }
    }
    ASSERT_GT(strokes, 100) << name;
    EXPECT_EQ(shadowed, shadowSide) << name;
  }
}

TEST(Atlas, TitleWordsAreBevelledWithTheLightFromTheUpperLeft) {
  for (const char* name : {"SprGroupLogo", "SprBy", "SprPresents", "Spr64kb", "SprCalled", "SprIntro"}) {
    const Word w = Shown(name);
    // Stroke pixels along the stroke's upper or left edge (the frame just
    // above or to the left) against those along its lower or right edge.
    double litSum = 0, shadedSum = 0;
    int lit = 0, shaded = 0, peaks = 0, peaksLit = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (!w.Bright(x, y)) continue;
        const bool upperLeft = w.Dark(x - 1, y) || w.Dark(x, y - 1);
        const bool lowerRight = w.Dark(x + 1, y) || w.Dark(x, y + 1);
        if (upperLeft && !lowerRight) litSum += w.At(x, y), ++lit;
        if (lowerRight && !upperLeft) shadedSum += w.At(x, y), ++shaded;
        // The brightest indices: on the lit side, within two pixels of
        // the upper or left frame.
        if (w.At(x, y) >= w.top - 2) {
          ++peaks;
          bool near = false;
          for (int k = 1; k <= 2; ++k) near = near || w.Dark(x - k, y) || w.Dark(x, y - k);
          peaksLit += near;
        }
      }
    }
    ASSERT_GT(lit, 20) << name;
    ASSERT_GT(shaded, 20) << name;
    const double range = w.top - w.rim;
    EXPECT_GT(litSum / lit - shadedSum / shaded, range / 3)
        << name << ": lit edge " << litSum / lit << ", shaded edge " << shadedSum / shaded;
    EXPECT_GE(peaksLit * 100, peaks * 85) << name << ": " << peaksLit << " of " << peaks << " brightest pixels lit";
  }
}

// The caption scene's plasma runs through entries 20..120 of its palette:
// cyan falling to black at 64, then magenta rising to (56, 0, 56). The
// captions are the same magenta (k, 0, k) with k = index - 191, so where
// the plasma is bright magenta only their dark frame sets them off, and
// where it is dark their bright strokes do.
TEST(Atlas, CaptionsReadOverEveryPartOfTheirPlasma) {
  auto plasmaLevel = [](int entry) { return entry <= 64 ? 0 : entry - 64; };  // magenta level; cyan has none
  const int brightestPlasma = plasmaLevel(120);
  for (const char* name : {"SprIntro", "SprBy", "Coding:", "SprCoderName", "SprMusicLabel", "SprMusicianName"}) {
    const Word w = Shown(name);
    std::vector<int> strokes, frame;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        if (w.Bright(x, y)) strokes.push_back(w.At(x, y) - 191);
        if (w.Dark(x, y)) frame.push_back(w.At(x, y) - 191);
      }
    ASSERT_FALSE(strokes.empty()) << name;
    std::sort(strokes.begin(), strokes.end());
    // The frame is darker than nearly all of the plasma's magenta: no
    // frame pixel above a sixth of its brightest.
    EXPECT_LE(*std::max_element(frame.begin(), frame.end()), brightestPlasma / 6) << name;
    // Bright strokes: most stroke pixels at least three quarters as bright
    // as the plasma's brightest magenta, so that over its darker half they
    // stand out by a quarter of its range or more.
    const int median = strokes[strokes.size() / 2];
    EXPECT_GE(median * 4, brightestPlasma * 3) << name << ": " << median;
  }
}

TEST(Atlas, TheLogosLastGlyphStandsAloneInColumns262To277) {
  for (int y = SprGroupLogo.y; y < SprGroupLogo.y + SprGroupLogo.height; ++y) {
    EXPECT_FALSE(Opaque(261, y)) << "row " << y;
    EXPECT_FALSE(Opaque(278, y)) << "row " << y;  // outside the logo
  }
  auto columnHasInk = [](int x) {
    for (int y = SprGroupLogo.y; y < SprGroupLogo.y + SprGroupLogo.height; ++y)
      if (Opaque(x, y)) return true;
    return false;
  };
  EXPECT_TRUE(columnHasInk(262));
  EXPECT_TRUE(columnHasInk(277));
  EXPECT_TRUE(columnHasInk(0));
  // The glyph is one piece of ink: no empty column inside it.
  for (int x = 262; x <= 277; ++x) EXPECT_TRUE(columnHasInk(x)) << "column " << x;
}

TEST(Atlas, TheTwoPiecesOfCodingMeetAtTheSeam) {
  // The caption scene draws the head at (50, 110), then the label at
  // (70, 110): head column 151 and label column 264 fall on screen column
  // 70, head row 59 and label row 35 on screen row 110.
  std::vector<std::uint8_t> screen(65536, 0);
  BlitSprite(screen.data(), 50, 110, SprCodingHead.x, SprCodingHead.y, SprCodingHead.width - 1,
             SprCodingHead.height - 1);
  const std::vector<std::uint8_t> headOnly = screen;
  BlitSprite(screen.data(), 70, 110, SprCodingLabel.x, SprCodingLabel.y, SprCodingLabel.width - 1,
             SprCodingLabel.height - 1);
  auto screenAt = [&](int x, int y) { return screen[y * 320 + x]; };

  // The head's ink reaches the seam: its last column before it, 150, holds
  // the left part of the "o", and each of its pixels there has the label's
  // part of the "o" right beside it.
  int meeting = 0;
  for (int row = 0; row < SprCodingHead.height; ++row) {
    const bool head = Opaque(150, SprCodingHead.y + row);
    const bool label = Opaque(264, SprCodingLabel.y + row);
    if (head) {
      ++meeting;
      EXPECT_TRUE(label) << "the o breaks at head row " << SprCodingHead.y + row;
    }
  }
  EXPECT_GE(meeting, 4);
  // The seam column's own head pixels (the musician's four) are covered by
  // the label: on screen column 70 only the label shows.
  for (int row = 0; row < SprCodingHead.height; ++row) {
    const int y = 110 + row;
    if (headOnly[y * 320 + 70] != 0) {
      EXPECT_TRUE(Opaque(264, SprCodingLabel.y + row)) << "a stray pixel of the head at screen row " << y;
      EXPECT_EQ(screenAt(70, y), At(264, SprCodingLabel.y + row));
    }
  }
  // And the word has no gap: every screen column from its first ink to
  // its last has ink.
  int first = 320, last = -1;
  for (int x = 0; x < 320; ++x)
    for (int y = 110; y < 136; ++y)
      if (screenAt(x, y) != 0) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  ASSERT_LT(first, 70);
  ASSERT_GT(last, 110);
  // The shading runs on across the seam: where the o's stroke is bright
  // on both sides of it, the two pixels have nearly the same index (the
  // stroke may also end at the seam, in its dark rim).
  const int third = (241 - 198) / 3;
  int bright = 0;
  for (int row = 0; row < SprCodingHead.height; ++row) {
    const int head = At(150, SprCodingHead.y + row), label = At(264, SprCodingLabel.y + row);
    if (head == Transparent || label == Transparent || head <= 198 + third || label <= 198 + third) continue;
    ++bright;
    EXPECT_LE(std::abs(head - label), 12) << "row " << row;
  }
  EXPECT_GE(bright, 2);
}

TEST(Atlas, TheTreeLineIsSolidOutlinedAndRepeats) {
  const SpriteRect& t = SprTreeLine;
  const int lastRow = t.y + t.height - 1, lastColumn = t.x + t.width - 1;
  for (int x = t.x; x <= lastColumn; ++x) EXPECT_FALSE(Opaque(x, lastRow)) << "column " << x;
  for (int y = t.y; y <= lastRow; ++y) EXPECT_FALSE(Opaque(lastColumn, y)) << "row " << y;
  std::map<int, int> count;
  for (int x = t.x; x < lastColumn; ++x) {
    int y = t.y;
    while (y < lastRow && !Opaque(x, y)) ++y;
    ASSERT_LT(y, lastRow - 1) << "column " << x << " is empty";
    EXPECT_EQ(At(x, y), 166) << "column " << x << " is not outlined at the top";
    for (; y < lastRow; ++y) {
      ASSERT_TRUE(Opaque(x, y)) << "a hole at " << x << ", " << y;
      ++count[At(x, y)];
    }
  }
  // An irregular edge: the tops of the columns spread over many rows.
  std::set<int> heights;
  for (int x = t.x; x < lastColumn; ++x) {
    int y = t.y;
    while (!Opaque(x, y)) ++y;
    heights.insert(y);
  }
  EXPECT_GE(heights.size(), 15u);
  // A body of 232, 236 and 241; 224 and 228 only a few.
  const int body = count[224] + count[228] + count[232] + count[236] + count[241];
  for (int v : {232, 236, 241}) EXPECT_GT(count[v] * 20, body) << v;
  EXPECT_GT(count[224] + count[228], 0);
  EXPECT_LT((count[224] + count[228]) * 20, body);
  // The landscape's second copy starts 232 columns on: the silhouette
  // repeats with that period, so that the copies join without a seam.
  for (int x = 0; x < 5; ++x)
    for (int y = t.y; y < lastRow; ++y) ASSERT_EQ(At(t.x + x, y), At(t.x + 232 + x, y)) << x << ", " << y;
}

TEST(Atlas, TheTreeLineStandsAsSeparateTreesOfVariedHeights) {
  // The outline over one period of the silhouette: the first opaque row
  // of each column.
  constexpr int Period = 232;
  std::vector<int> top(Period);
  for (int x = 0; x < Period; ++x) {
    int y = 0;
    while (y < SprTreeLine.height && !Opaque(SprTreeLine.x + x, SprTreeLine.y + y)) ++y;
    top[x] = y;
  }
  // A tree's top stands out when, on both sides, the outline falls at
  // least five rows (sky between the crowns) before it reaches a higher
  // top. A hedge's even edge has few such tops.
  std::vector<int> crowns;
  for (int x = 0; x < Period; ++x) {
    const int here = top[x], left = top[(x + Period - 1) % Period], right = top[(x + 1) % Period];
    if (here > left || here >= right) continue;
    auto fall = [&](int step) {
      int deepest = here;
      for (int i = 1; i < Period; ++i) {
        const int t = top[((x + step * i) % Period + Period) % Period];
        if (t < here) break;
        deepest = std::max(deepest, t);
      }
      return deepest - here;
    };
    if (std::min(fall(-1), fall(1)) >= 5) crowns.push_back(here);
  }
  EXPECT_GE(crowns.size(), 8u);
  // Tall trees and low ones.
  ASSERT_FALSE(crowns.empty());
  const auto [highest, lowest] = std::minmax_element(crowns.begin(), crowns.end());
  EXPECT_GE(*lowest - *highest, 6) << "tops from row " << *highest << " to " << *lowest;
}

// The screen is shown at 4:3, so each pixel stands 1.2 times as tall as
// it is wide; the sun must look round there.
constexpr double PixelAspect = 1.2;

TEST(Atlas, TheSunHasItsDiscRimCrescentAndRays) {
  const SpriteRect& s = SprSun;
  std::map<int, int> count;
  int lowest = -1;
  for (int y = s.y; y < s.y + s.height; ++y)
    for (int x = s.x; x < s.x + s.width; ++x)
      if (Opaque(x, y)) {
        ++count[At(x, y)];
        lowest = y - s.y;
      }
  for (int v : {252, 253, 254}) EXPECT_GT(count[v], 20) << v;
  // The landscape draws the sun no lower than screen row 130 and counts
  // on it ending by row 181.
  EXPECT_LE(lowest, 181 - 130);
  EXPECT_FALSE(Opaque(s.x, s.y));

  // The disc: the longest opaque run across a row through its 254 core
  // (the gap before the rays ends it) gives its middle column; the run
  // down that column its middle row.
  auto run = [&](int x, int y, int dx, int dy) {
    int n = 0;
    while (Opaque(x + (n + 1) * dx, y + (n + 1) * dy)) ++n;
    return n;
  };
  int cx = -1, cy = -1, width = 0;
  for (int y = s.y; y < s.y + s.height; ++y)
    for (int x = s.x; x < s.x + s.width; ++x) {
      if (At(x, y) != 254) continue;
      const int left = run(x, y, -1, 0), right = run(x, y, 1, 0);
      if (left + right + 1 > width) width = left + right + 1, cx = x + (right - left) / 2, cy = y;
    }
  ASSERT_GE(cx, 0);
  const int up = run(cx, cy, 0, -1), down = run(cx, cy, 0, 1);
  const int height = up + down + 1;
  cy += (down - up) / 2;
  EXPECT_GE(width, 25);
  EXPECT_LE(width, 29);
  EXPECT_NEAR(width / (height * PixelAspect), 1.0, 0.05) << width << " x " << height;
  // Its rim is 252; the crescent of 253 lies on the lower right of the disc,
  // and the upper left is 254 out to the rim.
  EXPECT_EQ(At(cx - width / 2, cy), 252);
  EXPECT_EQ(At(cx, cy - height / 2), 252);
  int crescent = 0, upperLeft253 = 0;
  for (int y = cy - height / 2; y <= cy + height / 2; ++y)
    for (int x = cx - width / 2; x <= cx + width / 2; ++x) {
      const double ex = (x - cx) / (width / 2.0), ey = (y - cy) / (height / 2.0);
      if (At(x, y) != 253 || ex * ex + ey * ey > 1) continue;  // within the disc
      ++crescent;
      upperLeft253 += x < cx && y < cy;
    }
  EXPECT_GT(crescent, 20);
  EXPECT_EQ(upperLeft253, 0);

  // Rays on every side, beyond a gap, reaching about as far as shown in
  // every direction: the tips of the four straight ones lie on a circle.
  std::vector<double> reach;
  for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
    int n = (dx ? width : height) / 2 + 1;
    while (Opaque(cx + n * dx, cy + n * dy)) ++n;  // past the rim
    const int gapStart = n;
    while (!Opaque(cx + n * dx, cy + n * dy) && n < 60) ++n;
    ASSERT_LT(n, 60) << "no ray towards " << dx << ", " << dy;
    EXPECT_GT(n, gapStart) << "no gap before the ray towards " << dx << ", " << dy;
    while (Opaque(cx + (n + 1) * dx, cy + (n + 1) * dy)) ++n;
    reach.push_back(dx ? n : n * PixelAspect);
  }
  const auto [shortest, longest] = std::minmax_element(reach.begin(), reach.end());
  EXPECT_GT(*shortest, 1.8 * width / 2);
  EXPECT_LE(*longest / *shortest, 1.1);
}

}  // namespace
