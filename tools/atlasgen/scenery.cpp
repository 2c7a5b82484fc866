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

namespace {

// The landscape draws its sky down to screen row 162 and its sun down to
// row 181, and counts on the trees hiding both from row 160 (row 30 of the
// tree line) on: below that row every column is solid.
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

// The clumps of the tree line as they are made, in the order the random
// numbers are drawn in (which decides the picture), and the number of the
// tree being made.
struct Foliage {
  Random random;
  std::vector<Clump> clumps;
  int tree = 0;
};

// The low wood: a row of small crowns.
void AddLowWood(Foliage& f, int period) {
  for (double x = 0; x < period; x += f.random.Between(3, 6)) {
    const double r = f.random.Between(2.5, 4.5);
    f.clumps.push_back({x, f.random.Between(23, 28) + r * 0.3, r, f.tree++, true});
  }
}

// A rounded crown: dense inside, ragged at the rim, its lower part drawn
// in a little.
void AddCrown(Foliage& f, double cx, double cy, double rx, double ry) {
  const double size = std::max(rx, ry);
  const int inner = 8 + static_cast<int>(size * 1.5);
  for (int i = 0; i < inner; ++i) {
    const double a = f.random.Between(0, 2 * std::numbers::pi);
    const double d = 0.6 * std::sqrt(f.random.Real());
    f.clumps.push_back({cx + std::cos(a) * d * rx, cy + std::sin(a) * d * ry,
                        f.random.Between(0.35, 0.5) * std::min(rx, 1.2 * ry), f.tree, false});
  }
  // Ragged at the rim, so that the outline is leafy.
  const int rim = 14 + static_cast<int>(size * 2);
  for (int i = 0; i < rim; ++i) {
    const double a = f.random.Between(-std::numbers::pi, std::numbers::pi);
    const double d = f.random.Between(0.75, 1.0) * (a > 0 ? 0.85 : 1.0);
    f.clumps.push_back(
        {cx + std::cos(a) * d * rx, cy + std::sin(a) * d * ry, f.random.Between(1.2, 2.8), f.tree, false});
  }
}

// A conifer at column x: a pointed top, then tiers of clumps on both flanks
// that widen downwards to the wood. Returns its half width.
double AddConifer(Foliage& f, double x) {
  const double crownTop = f.random.Between(HighestRow, 10);
  const double tall = std::max(25 - crownTop, 15.0) + f.random.Between(0, 2);
  const double halfWidth = tall * f.random.Between(0.24, 0.3);
  const int tiers = 3 + static_cast<int>(tall / 5);
  for (int t = 0; t < tiers; ++t) {
    const double y = crownTop + (t + 0.7) * tall / tiers;
    const double w = halfWidth * (t + 1.0) / tiers;
    for (double dx = -w; dx <= w + 0.01; dx += 1.2) {
      const double edge = std::abs(dx) / (w + 0.5);
      const double r = 1.1 + 0.6 * f.random.Real() + 0.8 * (1 - edge);
      // Each tier's tips hang down a little at its ends.
      f.clumps.push_back({x + dx, y + 1.2 * edge, r, f.tree, false});
    }
  }
  f.clumps.push_back({x, crownTop + 1.0, 1.0, f.tree, false});
  f.clumps.push_back({x, crownTop + 2.2, 1.3, f.tree, false});
  return halfWidth;
}

// A poplar at column x: a narrow flame, widest low down, its tip high.
// Returns its half width.
double AddPoplar(Foliage& f, double x) {
  const double crownTop = f.random.Between(HighestRow, 7);
  const double foot = f.random.Between(23, 26);
  const double rx = f.random.Between(3.2, 4.2);
  for (double y = crownTop + 1.5; y < foot; y += 1.0) {
    const double t = (y - crownTop) / (foot - crownTop);  // 0 at the tip .. 1 at the foot
    const double w = rx * std::min(1.0, std::sqrt(t / 0.7));
    for (double dx = -w; dx <= w + 0.01; dx += 1.4)
      f.clumps.push_back({x + dx + f.random.Between(-0.4, 0.4), y, f.random.Between(1.0, 1.8), f.tree, false});
  }
  return rx + 1;
}

// A broad crown (kind 0), tall or low, or a low round one (kind 3), at
// column x. Returns its half width.
double AddRoundCrown(Foliage& f, double x, int kind) {
  const double radius = kind == 0 ? f.random.Between(8, 11) : f.random.Between(6, 8);
  const double rx = radius * f.random.Between(1.0, 1.2), ry = radius * f.random.Between(0.75, 0.9);
  // Its highest leaves, which reach up to 2.8 rows beyond the ellipse.
  const double top = kind == 0 ? f.random.Between(HighestRow + 1, 13) : f.random.Between(12, 19);
  const double cy = top + ry + 2.8;
  AddCrown(f, x, cy, rx, ry);
  if (kind == 0 && f.random.Real() < 0.4) {
    // A lobe on top breaks the outline and lifts the crown.
    const double lobeX = x + rx * f.random.Between(-0.45, 0.45);
    const double lr = rx * f.random.Between(0.45, 0.6);
    AddCrown(f, lobeX, std::max(cy - ry * f.random.Between(0.55, 0.9), HighestRow + 3 + lr / 1.2), lr, lr / 1.2);
  }
  // Half of them have a smaller tree on one flank, which takes the
  // outline down to the wood in a step.
  if (f.random.Real() < 0.5) {
    const int side = f.random.Real() < 0.5 ? -1 : 1;
    ++f.tree;
    const double sr = rx * f.random.Between(0.35, 0.5);
    const double flankY = cy + ry * f.random.Between(0.35, 0.6);
    const double flankX = x + side * rx * f.random.Between(0.8, 1.0);
    AddCrown(f, flankX, flankY, sr, sr / 1.2);
  }
  return rx + 1.5;
}

// The trees, one after another along the period, with an open stretch of
// low wood between some of them. Rows are 1.2 times as tall as columns are
// wide on the screen: a crown ry rows high looks round when it is 1.2 ry
// columns wide.
void AddTrees(Foliage& f, int period) {
  double x = f.random.Between(2, 6);
  int kindIndex = 0;
  // Kinds in a shuffled but even mix: broad crowns, conifers, poplars,
  // low round crowns.
  const int kinds[] = {0, 1, 3, 0, 2, 1, 3, 0, 1, 2, 0, 3, 1, 0, 2};
  while (x < period - 6) {
    const int kind = kinds[kindIndex++ % std::size(kinds)];
    const double halfWidth = kind == 1 ? AddConifer(f, x) : kind == 2 ? AddPoplar(f, x) : AddRoundCrown(f, x, kind);
    ++f.tree;
    // The next tree: close beside this one, or after a clearing.
    const double gap = f.random.Between(3, 8);
    x += halfWidth + gap + (f.random.Real() < 0.3 ? f.random.Between(6, 14) : 0);
  }
  for (Clump& c : f.clumps) c.y = std::max(c.y, HighestRow + c.r);
}

// Lower growth: bushes in front, which give the wood its leafy texture
// down to the bottom.
void AddBushes(Foliage& f, int period, int height) {
  for (int i = 0; i < period / 3; ++i) {
    const double r = f.random.Between(2.5, 5.5);
    f.clumps.push_back({f.random.Between(0, period), f.random.Between(31, height + 2), r, f.tree++, true});
  }
}

// Each tree is also lit as one body: the box around its clumps gives its
// middle and size.
struct Box {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
};

std::vector<Box> TreeShapes(const std::vector<Clump>& clumps, int trees) {
  std::vector<Box> shape(static_cast<std::size_t>(trees));
  for (const Clump& c : clumps) {
    if (c.wood) continue;
    Box& b = shape[static_cast<std::size_t>(c.tree)];
    b.left = std::min(b.left, c.x - c.r);
    b.right = std::max(b.right, c.x + c.r);
    b.top = std::min(b.top, c.y - c.r);
    b.bottom = std::max(b.bottom, c.y + c.r);
  }
  return shape;
}

// Nearer foliage (lower on the picture) lies over the farther; the trees
// stand in front of the wood behind them.
void SortFarToNear(std::vector<Clump>& clumps) {
  auto behind = [](const Clump& c) { return c.wood && c.y < SolidFrom; };
  std::stable_sort(clumps.begin(), clumps.end(), [&](const Clump& a, const Clump& b) {
    if (behind(a) != behind(b)) return behind(a);
    return a.y < b.y;
  });
}

// The clumps laid on one period of the tree line, row by row: which clump
// shows at each pixel (-1: none) and how much light it has there, each
// column's highest row of wood, and which pixels lie inside the
// silhouette.
class Canopy {
 public:
  Canopy(const std::vector<Clump>& clumps, const std::vector<Box>& shape, int period, int height)
      : clumps_(clumps),
        period_(period),
        solidTo_(height - 2),  // the last row stays transparent
        owner_(static_cast<std::size_t>(period) * height, -1),
        light_(owner_.size()),
        woodTop_(period, SolidFrom - 1),
        body_(owner_.size(), false) {
    for (std::size_t i = 0; i < clumps.size(); ++i) Lay(i, shape, height);
    FillColumns();
  }

  int SolidTo() const { return solidTo_; }
  int Wrap(int column) const { return ((column % period_) + period_) % period_; }
  int Owner(int column, int y) const { return owner_[At(column, y)]; }
  double Light(int column, int y) const { return light_[At(column, y)]; }
  const Clump& ClumpAt(int index) const { return clumps_[static_cast<std::size_t>(index)]; }
  bool IsBody(int column, int y) const {
    if (y < 0) return false;
    if (y > solidTo_) return true;  // the edge below the picture is not outlined
    return bool(body_[At(Wrap(column), y)]);
  }

 private:
  std::size_t At(int column, int y) const { return static_cast<std::size_t>(y) * period_ + column; }

  // Light falls from the upper left.
  void Lay(std::size_t i, const std::vector<Box>& shape, int height) {
    const double lx = -0.45, ly = -0.65, lz = 0.62;
    const double ln = std::sqrt(lx * lx + ly * ly + lz * lz);
    const Clump& c = clumps_[i];
    for (int py = std::max(0, int(c.y - c.r) - 1); py <= std::min(height - 1, int(c.y + c.r) + 1); ++py) {
      for (int px = int(std::floor(c.x - c.r)) - 1; px <= int(std::ceil(c.x + c.r)) + 1; ++px) {
        const double dx = px - c.x, dy = py - c.y;
        const double d2 = dx * dx + dy * dy;
        if (d2 > c.r * c.r) continue;
        const int column = Wrap(px);
        const std::size_t at = At(column, py);
        const double nz = std::sqrt(std::max(0.0, c.r * c.r - d2));
        owner_[at] = static_cast<int>(i);
        light_[at] = (dx * lx + dy * ly + nz * lz) / (c.r * ln);
        if (!c.wood) {
          // The whole crown: bright towards the upper left, in shade
          // towards the lower right.
          const Box& b = shape[static_cast<std::size_t>(c.tree)];
          const double sx = (px - (b.left + b.right) / 2) / ((b.right - b.left) / 2);
          const double sy = (py - (b.top + b.bottom) / 2) / ((b.bottom - b.top) / 2);
          light_[at] = 0.6 * light_[at] + CrownLight * -(sx * 0.55 + sy * 0.85);
        }
        if (c.wood) woodTop_[column] = std::min(woodTop_[column], py);
      }
    }
  }

  // Every column is solid from its highest foliage down.
  void FillColumns() {
    for (int column = 0; column < period_; ++column) {
      bool inside = false;
      for (int y = 0; y <= solidTo_; ++y) {
        inside = inside || owner_[At(column, y)] >= 0 || y >= woodTop_[column];
        body_[At(column, y)] = inside;
      }
    }
  }

  const std::vector<Clump>& clumps_;
  int period_, solidTo_;
  std::vector<int> owner_;
  std::vector<double> light_;
  std::vector<int> woodTop_;
  std::vector<bool> body_;
};

// The colour of a pixel inside the silhouette (column already wrapped):
// the outline, or the body's shade of its light.
std::uint8_t TreeLineColour(const Canopy& canopy, int c, int y, std::uint64_t seed) {
  bool edge = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (!canopy.IsBody(c + dx, y + dy)) edge = true;
  if (edge) return 166;
  // Foliage texture: a little noise on the light, and the lower rows,
  // deeper in the wood, darker.
  const int owner = canopy.Owner(c, y);
  Random leaf(seed ^ (static_cast<std::uint64_t>(y) * 7919 + c * 104729));
  double l = owner >= 0 ? canopy.Light(c, y) : -0.3;
  l += leaf.Between(-0.2, 0.2) - 0.015 * std::max(0, y - 26);
  // The wood behind the trees lies in their shade.
  if (owner >= 0 && canopy.ClumpAt(owner).wood && y < SolidFrom) l -= 0.25;
  // Where one crown lies over another, the farther one is in its shade.
  const int above = canopy.Owner(c, std::max(0, y - 2));
  if (owner >= 0 && above >= 0 && canopy.ClumpAt(above).tree != canopy.ClumpAt(owner).tree) l -= 0.5;
  // The deepest shade, 228 and 224, only just inside the outline on the
  // side away from the light: a crown's lower right.
  const bool shadowSide = !canopy.IsBody(c + 2, y) || !canopy.IsBody(c + 2, y + 2) || !canopy.IsBody(c, y - 2);
  if (l > 0.5) return 241;
  if (l > 0.1) return 236;
  if (l > -0.35 || !shadowSide) return 232;
  return l > -0.6 ? 228 : 224;
}

}  // namespace

void DrawTreeLine(preview::IndexedPicture& atlas, int left, int top, int width, int height, int period,
                  std::uint64_t seed) {
  Foliage foliage{Random(seed), {}, 0};
  AddLowWood(foliage, period);
  AddTrees(foliage, period);
  const std::vector<Box> shape = TreeShapes(foliage.clumps, foliage.tree);
  AddBushes(foliage, period, height);
  SortFarToNear(foliage.clumps);
  const Canopy canopy(foliage.clumps, shape, period, height);
  for (int y = 0; y < height; ++y) {
    for (int column = 0; column < width; ++column) {
      std::uint8_t v = Clear;
      const int c = canopy.Wrap(column);
      if (column < width - 1 && y <= canopy.SolidTo() && canopy.IsBody(c, y)) v = TreeLineColour(canopy, c, y, seed);
      atlas.At(left + column, top + y) = v;
    }
  }
}

}  // namespace atlasgen
