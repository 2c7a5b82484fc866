#include "tools/atlasgen/scenery.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

namespace atlasgen {

namespace {

constexpr std::uint8_t Clear = 255;

// A small, portable generator (SplitMix64): the same numbers from the same
// seed on every machine and library, which std's distributions do not
// promise.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Real() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }  // [0, 1)
  double Between(double lo, double hi) { return lo + (hi - lo) * Real(); }

 private:
  std::uint64_t state_;
};

}  // namespace

void DrawSun(preview::IndexedPicture& atlas, int left, int top, int width, int height, int clearRows, int clearFrom,
             int lowestRow) {
  // Everything is drawn in display units: the picture is shown at 4:3, so
  // each pixel stands 1.2 times as tall as it is wide, and a disc must be
  // 1.2 times fewer rows tall than columns wide to look round.
  constexpr double Aspect = 1.2;
  const double cx = (width - 1) / 2.0, cy = std::floor((clearRows + lowestRow) / 2.0 + 0.5);
  const double radius = 13.5;  // 27 columns by 23 rows
  // The crescent: the part of the disc outside a copy of it moved up and
  // to the left.
  const double shadeX = -3.2, shadeY = -3.2, shadeRadius = radius - 0.6;
  // Rays: sixteen, long and short by turns, each a line one pixel wide
  // beyond a gap round the disc. The long ones all end on one circle (as
  // displayed), as far out as the rows allow: above the clear rows and no
  // lower than `lowestRow`; the short ones reach two thirds of the way
  // out. The long rays are the bright yellow of the rim, the short ones
  // the crescent's paler orange.
  constexpr int Rays = 16;
  const double reach = std::min({cx, (cy - clearRows) * Aspect, (lowestRow - cy) * Aspect}) - 0.2;
  const double start = radius + 2.5;

  auto put = [&](int x, int y, std::uint8_t v) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    if ((y < clearRows && x >= clearFrom) || y > lowestRow) v = Clear;
    atlas.At(left + x, top + y) = v;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - cx, dy = (y - cy) * Aspect;
      const double r = std::hypot(dx, dy);
      std::uint8_t v = Clear;
      if (r <= radius + 0.01) {
        v = 254;
        if (std::hypot(dx - shadeX, dy - shadeY) > shadeRadius) v = 253;
        if (r > radius - 1.3) v = 252;
      }
      put(x, y, v);
    }
  }
  for (int ray = 0; ray < Rays; ++ray) {
    const bool isLong = ray % 2 == 0;
    const double angle = 2 * std::numbers::pi * ray / Rays;
    const double length = isLong ? reach : start + 0.66 * (reach - start);
    // One pixel for each step along the ray's longer axis on the picture,
    // so that the line is unbroken and never doubled.
    const double ux = std::cos(angle), uy = std::sin(angle) / Aspect;
    const double step = 1 / std::max(std::abs(ux), std::abs(uy));
    for (double t = start; t <= length + 1e-9; t += step)
      put(static_cast<int>(std::lround(cx + t * ux)), static_cast<int>(std::lround(cy + t * uy)), isLong ? 252 : 253);
  }
}

void DrawTreeLine(preview::IndexedPicture& atlas, int left, int top, int width, int height, int period,
                  std::uint64_t seed) {
  Random random(seed);
  const int solidTo = height - 2;  // the last row stays transparent
  // The landscape draws its sky down to screen row 162 and its sun down
  // to row 181, and counts on the trees hiding both from row 160 (row 30
  // here) on: below that row every column is solid.
  constexpr int SolidFrom = 30;
  // The musician's handle reaches three rows into the picture's top, where
  // it must stay clear: no foliage above row 3.
  constexpr double HighestRow = 3;
  // How much a crown's place on its tree adds to its clumps' own light.
  constexpr double CrownLight = 0.6;

  // Foliage is built of leafy clumps (discs), each lit as a little sphere.
  // Three layers: a low wood behind, whose bumpy top closes every column
  // between rows 19 and 28; single trees in front of it, of several kinds
  // and heights, with the sky reaching down between some of them; bushes
  // lower down, for the wood's leafy texture. Below its highest leaves
  // every column is solid, so the sky never shows under a crown.
  struct Clump {
    double x, y, r;
    int tree;
    bool wood;  // part of the low wood: everything below it is wood too
  };
  int tree = 0;
  std::vector<Clump> clumps;

  // The low wood: a row of small crowns.
  for (double x = 0; x < period; x += random.Between(3, 6)) {
    const double r = random.Between(2.5, 4.5);
    clumps.push_back({x, random.Between(23, 28) + r * 0.3, r, tree++, true});
  }

  // A rounded crown: dense inside, ragged at the rim, its lower part drawn
  // in a little.
  auto crown = [&](double cx, double cy, double rx, double ry) {
    const double size = std::max(rx, ry);
    const int inner = 8 + static_cast<int>(size * 1.5);
    for (int i = 0; i < inner; ++i) {
      const double a = random.Between(0, 2 * std::numbers::pi);
      const double d = 0.6 * std::sqrt(random.Real());
      clumps.push_back({cx + std::cos(a) * d * rx, cy + std::sin(a) * d * ry,
                        random.Between(0.35, 0.5) * std::min(rx, 1.2 * ry), tree, false});
    }
    // Ragged at the rim, so that the outline is leafy.
    const int rim = 14 + static_cast<int>(size * 2);
    for (int i = 0; i < rim; ++i) {
      const double a = random.Between(-std::numbers::pi, std::numbers::pi);
      const double d = random.Between(0.75, 1.0) * (a > 0 ? 0.85 : 1.0);
      clumps.push_back({cx + std::cos(a) * d * rx, cy + std::sin(a) * d * ry, random.Between(1.2, 2.8), tree, false});
    }
  };

  // The trees, one after another along the period, with an open stretch
  // of low wood between some of them. Rows are 1.2 times as tall as
  // columns are wide on the screen: a crown ry rows high looks round when
  // it is 1.2 ry columns wide.
  double x = random.Between(2, 6);
  int kindIndex = 0;
  // Kinds in a shuffled but even mix: broad crowns, conifers, poplars,
  // low round crowns.
  const int kinds[] = {0, 1, 3, 0, 2, 1, 3, 0, 1, 2, 0, 3, 1, 0, 2};
  while (x < period - 6) {
    const int kind = kinds[kindIndex++ % std::size(kinds)];
    double halfWidth = 0;
    if (kind == 1) {
      // A conifer: a pointed top, then tiers of clumps on both flanks that
      // widen downwards to the wood.
      const double crownTop = random.Between(HighestRow, 10);
      const double tall = std::max(25 - crownTop, 15.0) + random.Between(0, 2);
      halfWidth = tall * random.Between(0.24, 0.3);
      const int tiers = 3 + static_cast<int>(tall / 5);
      for (int t = 0; t < tiers; ++t) {
        const double y = crownTop + (t + 0.7) * tall / tiers;
        const double w = halfWidth * (t + 1.0) / tiers;
        for (double dx = -w; dx <= w + 0.01; dx += 1.2) {
          const double edge = std::abs(dx) / (w + 0.5);
          const double r = 1.1 + 0.6 * random.Real() + 0.8 * (1 - edge);
          // Each tier's tips hang down a little at its ends.
          clumps.push_back({x + dx, y + 1.2 * edge, r, tree, false});
        }
      }
      clumps.push_back({x, crownTop + 1.0, 1.0, tree, false});
      clumps.push_back({x, crownTop + 2.2, 1.3, tree, false});
    } else if (kind == 2) {
      // A poplar: a narrow flame, widest low down, its tip high.
      const double crownTop = random.Between(HighestRow, 7);
      const double foot = random.Between(23, 26);
      const double rx = random.Between(3.2, 4.2);
      halfWidth = rx + 1;
      for (double y = crownTop + 1.5; y < foot; y += 1.0) {
        const double t = (y - crownTop) / (foot - crownTop);  // 0 at the tip .. 1 at the foot
        const double w = rx * std::min(1.0, std::sqrt(t / 0.7));
        for (double dx = -w; dx <= w + 0.01; dx += 1.4)
          clumps.push_back({x + dx + random.Between(-0.4, 0.4), y, random.Between(1.0, 1.8), tree, false});
      }
    } else {
      // A broad crown (kind 0), tall or low, or a low round one (kind 3).
      const double radius = kind == 0 ? random.Between(8, 11) : random.Between(6, 8);
      const double rx = radius * random.Between(1.0, 1.2), ry = radius * random.Between(0.75, 0.9);
      // Its highest leaves, which reach up to 2.8 rows beyond the ellipse.
      const double top = kind == 0 ? random.Between(HighestRow + 1, 13) : random.Between(12, 19);
      const double cy = top + ry + 2.8;
      halfWidth = rx + 1.5;
      crown(x, cy, rx, ry);
      if (kind == 0 && random.Real() < 0.4) {
        // A lobe on top breaks the outline and lifts the crown.
        const double lobeX = x + rx * random.Between(-0.45, 0.45);
        const double lr = rx * random.Between(0.45, 0.6);
        crown(lobeX, std::max(cy - ry * random.Between(0.55, 0.9), HighestRow + 3 + lr / 1.2), lr, lr / 1.2);
      }
      // Half of them have a smaller tree on one flank, which takes the
      // outline down to the wood in a step.
      if (random.Real() < 0.5) {
        const int side = random.Real() < 0.5 ? -1 : 1;
        ++tree;
        const double sr = rx * random.Between(0.35, 0.5);
        crown(x + side * rx * random.Between(0.8, 1.0), cy + ry * random.Between(0.35, 0.6), sr, sr / 1.2);
      }
    }
    ++tree;
    // The next tree: close beside this one, or after a clearing.
    x += halfWidth + random.Between(3, 8) + (random.Real() < 0.3 ? random.Between(6, 14) : 0);
  }
  for (Clump& c : clumps) c.y = std::max(c.y, HighestRow + c.r);
  // Each tree is also lit as one body: the box around its clumps gives
  // its middle and size.
  struct Box {
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  };
  std::vector<Box> shape(static_cast<std::size_t>(tree));
  for (const Clump& c : clumps) {
    if (c.wood) continue;
    Box& b = shape[static_cast<std::size_t>(c.tree)];
    b.left = std::min(b.left, c.x - c.r);
    b.right = std::max(b.right, c.x + c.r);
    b.top = std::min(b.top, c.y - c.r);
    b.bottom = std::max(b.bottom, c.y + c.r);
  }
  // Lower growth: bushes in front, which give the wood its leafy texture
  // down to the bottom.
  for (int i = 0; i < period / 3; ++i) {
    const double r = random.Between(2.5, 5.5);
    clumps.push_back({random.Between(0, period), random.Between(31, height + 2), r, tree++, true});
  }
  // Nearer foliage (lower on the picture) lies over the farther; the
  // trees stand in front of the wood behind them.
  auto behind = [](const Clump& c) { return c.wood && c.y < SolidFrom; };
  std::stable_sort(clumps.begin(), clumps.end(), [&](const Clump& a, const Clump& b) {
    if (behind(a) != behind(b)) return behind(a);
    return a.y < b.y;
  });

  // Light falls from the upper left.
  const double lx = -0.45, ly = -0.65, lz = 0.62;
  const double ln = std::sqrt(lx * lx + ly * ly + lz * lz);

  auto wrap = [period](int column) { return ((column % period) + period) % period; };
  std::vector<int> owner(static_cast<std::size_t>(period) * height, -1);
  std::vector<double> light(owner.size());
  std::vector<int> woodTop(period, SolidFrom - 1);
  for (std::size_t i = 0; i < clumps.size(); ++i) {
    const Clump& c = clumps[i];
    for (int py = std::max(0, int(c.y - c.r) - 1); py <= std::min(height - 1, int(c.y + c.r) + 1); ++py) {
      for (int px = int(std::floor(c.x - c.r)) - 1; px <= int(std::ceil(c.x + c.r)) + 1; ++px) {
        const double dx = px - c.x, dy = py - c.y;
        const double d2 = dx * dx + dy * dy;
        if (d2 > c.r * c.r) continue;
        const int column = wrap(px);
        const std::size_t at = static_cast<std::size_t>(py) * period + column;
        const double nz = std::sqrt(std::max(0.0, c.r * c.r - d2));
        owner[at] = static_cast<int>(i);
        light[at] = (dx * lx + dy * ly + nz * lz) / (c.r * ln);
        if (!c.wood) {
          // The whole crown: bright towards the upper left, in shade
          // towards the lower right.
          const Box& b = shape[static_cast<std::size_t>(c.tree)];
          const double sx = (px - (b.left + b.right) / 2) / ((b.right - b.left) / 2);
          const double sy = (py - (b.top + b.bottom) / 2) / ((b.bottom - b.top) / 2);
          light[at] = 0.6 * light[at] + CrownLight * -(sx * 0.55 + sy * 0.85);
        }
        if (c.wood) woodTop[column] = std::min(woodTop[column], py);
      }
    }
  }
  // Every column is solid from its highest foliage down.
  std::vector<bool> body(owner.size(), false);
  for (int column = 0; column < period; ++column) {
    bool inside = false;
    for (int y = 0; y <= solidTo; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * period + column;
      inside = inside || owner[at] >= 0 || y >= woodTop[column];
      body[at] = inside;
    }
  }
  auto isBody = [&](int column, int y) {
    if (y < 0) return false;
    if (y > solidTo) return true;  // the edge below the picture is not outlined
    return bool(body[static_cast<std::size_t>(y) * period + wrap(column)]);
  };

  // The deepest shade, 228 and 224, only just inside the outline on the
  // side away from the light: a crown's lower right.
  auto shadowSide = [&](int column, int y) {
    return !isBody(column + 2, y) || !isBody(column + 2, y + 2) || !isBody(column, y - 2);
  };
  for (int y = 0; y < height; ++y) {
    for (int column = 0; column < width; ++column) {
      std::uint8_t v = Clear;
      const int c = wrap(column);
      if (column < width - 1 && y <= solidTo && isBody(c, y)) {
        bool edge = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (!isBody(c + dx, y + dy)) edge = true;
        const std::size_t at = static_cast<std::size_t>(y) * period + c;
        if (edge) {
          v = 166;
        } else {
          // Foliage texture: a little noise on the light, and the lower
          // rows, deeper in the wood, darker.
          Random leaf(seed ^ (static_cast<std::uint64_t>(y) * 7919 + c * 104729));
          double l = owner[at] >= 0 ? light[at] : -0.3;
          l += leaf.Between(-0.2, 0.2) - 0.015 * std::max(0, y - 26);
          // The wood behind the trees lies in their shade.
          if (owner[at] >= 0 && clumps[owner[at]].wood && y < SolidFrom) l -= 0.25;
          // Where one crown lies over another, the farther one is in its shade.
          const int above = owner[static_cast<std::size_t>(std::max(0, y - 2)) * period + c];
          if (owner[at] >= 0 && above >= 0 && clumps[above].tree != clumps[owner[at]].tree) l -= 0.5;
          if (l > 0.5) {
            v = 241;
          } else if (l > 0.1) {
            v = 236;
          } else if (l > -0.35 || !shadowSide(c, y)) {
            v = 232;
          } else {
            v = l > -0.6 ? 228 : 224;
          }
        }
      }
      atlas.At(left + column, top + y) = v;
    }
  }
}

}  // namespace atlasgen
