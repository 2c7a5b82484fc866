#include "tools/atlasgen/lettering.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace atlasgen {

struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  double stretch = 1;
  double weight = 0;
  double opticalGap = -1;

  void SetSize(double em) const {
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * Supersample * 64)), 72, 72);
    FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(stretch * 65536)), 0, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);
  }
  // Loads a glyph unhinted: at eight times the resolution, hinting would
  // only bend the outlines towards a grid we do not use.
  FT_GlyphSlot Load(char c) const {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(c));
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      throw std::runtime_error(std::string("cannot load the glyph for '") + c + "'");
    }
    if (weight > 0) {
      const auto strength = static_cast<FT_Pos>(std::lround(weight * Supersample * 64));
      FT_Outline_EmboldenXY(&face->glyph->outline, strength, strength);
      // Emboldening grows the outline up and to the right only; centre it
      // again on the glyph's own position.
      FT_Outline_Translate(&face->glyph->outline, -strength / 2, -strength / 2);
    }
    return face->glyph;
  }
  // Advance from glyph a to glyph b in high-resolution pixels, with kerning
  // where the font has a kerning table.
  double Advance(char a, char b, const FT_GlyphSlot slot) const {
    double advance = slot->linearHoriAdvance / 65536.0 * stretch;
    if (b != 0 && FT_HAS_KERNING(face)) {
      FT_Vector kern{};
      FT_Get_Kerning(face, FT_Get_Char_Index(face, static_cast<unsigned char>(a)),
                     FT_Get_Char_Index(face, static_cast<unsigned char>(b)), FT_KERNING_UNFITTED, &kern);
      advance += kern.x / 64.0 * stretch;
    }
    return advance;
  }

  // The ink of one glyph, row by row (rows counted down from the baseline
  // at 0), as its leftmost and rightmost inked high-resolution columns
  // from the pen.
  struct Profile {
    int firstRow = 0;
    std::vector<int> left, right;  // left > right: no ink in that row
    bool Empty() const { return left.empty(); }
  };
  Profile Measure(char c) const {
    FT_GlyphSlot slot = Load(c);
    Profile p;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) throw std::runtime_error("cannot render a glyph");
    const FT_Bitmap& bitmap = slot->bitmap;
    p.firstRow = -slot->bitmap_top;
    p.left.assign(bitmap.rows, 1);
    p.right.assign(bitmap.rows, 0);
    bool any = false;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      int lo = 1 << 30, hi = -(1 << 30);
      for (unsigned column = 0; column < bitmap.width; ++column) {
        if (bitmap.buffer[row * bitmap.pitch + column] < 128) continue;
        lo = std::min(lo, static_cast<int>(column));
        hi = std::max(hi, static_cast<int>(column));
      }
      if (lo > hi) continue;
      any = true;
      p.left[row] = slot->bitmap_left + lo;
      p.right[row] = slot->bitmap_left + hi;
    }
    if (!any) p.left.clear(), p.right.clear();
    return p;
  }

  // Where glyph b's pen goes after glyph a's (both at pen 0) for an
  // optical gap of `gap` high-resolution pixels. Over the rows both inks
  // share, the gaps are averaged with each one counted at most `reach`
  // more than the narrowest: round and open shapes, whose gaps widen away
  // from their nearest point, come closer than straight stems do, but
  // never closer than gap - reach.
  static double Place(const Profile& a, const Profile& b, double gap) {
    const double reach = 0.7 * gap;
    std::vector<double> gaps;
    for (std::size_t i = 0; i < a.left.size(); ++i) {
      const int row = a.firstRow + static_cast<int>(i);
      const int j = row - b.firstRow;
      if (j < 0 || j >= static_cast<int>(b.left.size())) continue;
      if (a.left[i] > a.right[i] || b.left[j] > b.right[j]) continue;
      gaps.push_back(b.left[j] - a.right[i] - 1.0);
    }
    if (gaps.empty()) {
      // Nothing faces: keep the boxes of ink apart by the gap.
      int aRight = -(1 << 30), bLeft = 1 << 30;
      for (std::size_t i = 0; i < a.left.size(); ++i)
        if (a.left[i] <= a.right[i]) aRight = std::max(aRight, a.right[i]);
      for (std::size_t j = 0; j < b.left.size(); ++j)
        if (b.left[j] <= b.right[j]) bLeft = std::min(bLeft, b.left[j]);
      return gap - (bLeft - aRight - 1.0);
    }
    const double narrowest = *std::min_element(gaps.begin(), gaps.end());
    double sum = 0;
    for (double g : gaps) sum += std::min(g, narrowest + reach);
    return gap - sum / gaps.size();
  }

  // The pen position of every glyph of text, in high-resolution pixels
  // from the first glyph's.
  std::vector<double> Pens(const std::string& text, double tracking) const {
    std::vector<double> pens;
    if (opticalGap < 0) {
      double pen = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        pens.push_back(pen);
        const FT_GlyphSlot slot = Load(text[i]);
        pen += Advance(text[i], i + 1 < text.size() ? text[i + 1] : 0, slot) + tracking * Supersample;
      }
      return pens;
    }
    const double gap = (opticalGap + tracking) * Supersample;
    Profile last;
    double lastPen = 0, space = 0;
    bool first = true;
    for (char c : text) {
      Profile p = Measure(c);
      if (p.Empty()) {
        // A space: its width on top of the gap to the next letter.
        space += Load(c)->linearHoriAdvance / 65536.0 * stretch;
        pens.push_back(lastPen);
        continue;
      }
      const double pen = first ? 0 : lastPen + Place(last, p, gap + space);
      pens.push_back(pen);
      last = std::move(p);
      lastPen = pen;
      space = 0;
      first = false;
    }
    return pens;
  }
};

Font::Font(const std::string& path) : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) throw std::runtime_error("cannot start FreeType");
  if (const FT_Error error = FT_New_Face(impl_->library, path.c_str(), 0, &impl_->face); error != 0) {
    FT_Done_FreeType(impl_->library);
    // FreeType says only that it could not open the file; the system says why.
    struct stat st {};
    std::string why = ::stat(path.c_str(), &st) != 0        ? std::strerror(errno)
                      : S_ISDIR(st.st_mode)                 ? "it is a directory"
                      : error == FT_Err_Unknown_File_Format ? "not a font file"
                                                            : "FreeType error " + std::to_string(error);
    throw std::runtime_error("cannot open the font " + path + ": " + why);
  }
}

void Font::SetStretch(double stretch) { impl_->stretch = stretch; }
void Font::SetWeight(double pixels) { impl_->weight = pixels; }
void Font::SetOpticalGap(double gap) { impl_->opticalGap = gap; }

Font::~Font() {
  FT_Done_Face(impl_->face);
  FT_Done_FreeType(impl_->library);
}

std::vector<Font::GlyphSpan> Font::Spans(const std::string& text, double em, double tracking) const {
  impl_->SetSize(em);
  const std::vector<double> pens = impl_->Pens(text, tracking);
  std::vector<GlyphSpan> spans;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const double pen = pens[i];
    const FT_GlyphSlot slot = impl_->Load(text[i]);
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    spans.push_back({pen / Supersample, (pen + box.xMin / 64.0) / Supersample, (pen + box.xMax / 64.0) / Supersample});
  }
  return spans;
}

Mask Font::Render(const std::string& text, double em, double tracking, double originX, double baseline, int width,
                  int height) const {
  impl_->SetSize(em);
  Mask mask;
  mask.width = width * Supersample;
  mask.height = height * Supersample;
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(mask.width) * mask.height, 0);
  const std::vector<double> pens = impl_->Pens(text, tracking);
  const double base = baseline * Supersample;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const double pen = originX * Supersample + pens[i];
    FT_GlyphSlot slot = impl_->Load(text[i]);
    // Whole pixels by placement, the fraction by moving the outline.
    const double penFloor = std::floor(pen), baseFloor = std::floor(base);
    FT_Outline_Translate(&slot->outline, std::lround((pen - penFloor) * 64), -std::lround((base - baseFloor) * 64));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) throw std::runtime_error("cannot render a glyph");
    const FT_Bitmap& bitmap = slot->bitmap;
    const int x0 = static_cast<int>(penFloor) + slot->bitmap_left;
    const int y0 = static_cast<int>(baseFloor) - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int x = x0 + static_cast<int>(column), y = y0 + static_cast<int>(row);
        const std::uint8_t value = bitmap.buffer[row * bitmap.pitch + column];
        if (value == 0) continue;
        if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) {
          throw std::runtime_error("\"" + text + "\" does not fit its box");
        }
        std::uint8_t& c = coverage[static_cast<std::size_t>(y) * mask.width + x];
        c = static_cast<std::uint8_t>(std::min(255, c + value));
      }
    }
  }
  mask.inside.resize(coverage.size());
  for (std::size_t i = 0; i < coverage.size(); ++i) mask.inside[i] = coverage[i] >= 128 ? 1 : 0;
  return mask;
}

namespace {

constexpr double CornerReach = 1.5;  // atlas pixels

// Squared Euclidean distance transform of one line (Felzenszwalb and
// Huttenlocher): f holds 0 at sources and "infinity" elsewhere.
void DistanceLine(const std::vector<double>& f, std::vector<double>& d, int n) {
  std::vector<int> v(n);
  std::vector<double> z(n + 1);
  auto meet = [&](int q, int p) { return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * (q - p)); };
  int k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (int q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (s <= z[k]) {
      --k;
      s = meet(q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    d[q] = (q - v[k]) * double(q - v[k]) + f[v[k]];
  }
}

// Distance from every inside point to the nearest outside point (0
// outside), in high-resolution pixels. Everything beyond the mask counts
// as outside.
std::vector<double> InsideDistance(const Mask& mask) {
  const int w = mask.width + 2, h = mask.height + 2;  // a border of outside
  const double far = 1e20;
  std::vector<double> grid(static_cast<std::size_t>(w) * h, 0.0);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.At(x, y)) grid[static_cast<std::size_t>(y + 1) * w + x + 1] = far;
  std::vector<double> f(std::max(w, h)), d(std::max(w, h));
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) f[y] = grid[static_cast<std::size_t>(y) * w + x];
    DistanceLine(f, d, h);
    for (int y = 0; y < h; ++y) grid[static_cast<std::size_t>(y) * w + x] = d[y];
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) f[x] = grid[static_cast<std::size_t>(y) * w + x];
    DistanceLine(f, d, w);
    for (int x = 0; x < w; ++x) grid[static_cast<std::size_t>(y) * w + x] = d[x];
  }
  std::vector<double> distance(static_cast<std::size_t>(mask.width) * mask.height);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      distance[static_cast<std::size_t>(y) * mask.width + x] =
          std::sqrt(grid[static_cast<std::size_t>(y + 1) * w + x + 1]);
  return distance;
}

// Half width of the stroke through each point: the largest inscribed disc
// that covers it. Every disc worth painting is centred on the stroke's
// middle line, where the distance has a local maximum.
std::vector<double> StrokeHalfWidths(const std::vector<double>& distance, int w, int h) {
  auto at = [&](int x, int y) { return distance[static_cast<std::size_t>(y) * w + x]; };
  std::vector<double> halfWidth(distance);
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      const double r = at(x, y);
      if (r < 1) continue;
      bool ridge = true;
      for (int dy = -1; dy <= 1 && ridge; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (at(x + dx, y + dy) > r) {
            ridge = false;
            break;
          }
      if (!ridge) continue;
      // Each disc lends its radius a little beyond its edge, so that the
      // points in a corner, which only tiny discs reach, still count as
      // part of the stroke they end.
      const double lend = r + CornerReach * Supersample;
      const int reach = static_cast<int>(std::ceil(lend));
      for (int py = std::max(0, y - reach); py <= std::min(h - 1, y + reach); ++py)
        for (int px = std::max(0, x - reach); px <= std::min(w - 1, x + reach); ++px) {
          const double dx = px - x, dy = py - y;
          if (dx * dx + dy * dy <= lend * lend) {
            double& hw = halfWidth[static_cast<std::size_t>(py) * w + px];
            hw = std::max(hw, r);
          }
        }
    }
  }
  return halfWidth;
}

}  // namespace

Lettering Downsample(const Mask& mask, double bevel) {
  const std::vector<double> distance = InsideDistance(mask);
  const int w = mask.width, h = mask.height;
  auto at = [&](int x, int y) { return distance[static_cast<std::size_t>(y) * w + x]; };
  const std::vector<double> halfWidth = StrokeHalfWidths(distance, w, h);

  // The light falls from the upper left, more from above than from the
  // side.
  constexpr double LightX = 0.6, LightY = 0.8;
  Lettering out;
  out.width = w / Supersample;
  out.height = h / Supersample;
  out.layer.assign(static_cast<std::size_t>(out.width) * out.height, Layer::Clear);
  out.depth.assign(out.layer.size(), 0.0);
  out.light.assign(out.layer.size(), 0.0);
  const int area = Supersample * Supersample;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int count = 0;
      double sum = 0, lit = 0;
      for (int sy = 0; sy < Supersample; ++sy)
        for (int sx = 0; sx < Supersample; ++sx) {
          const int hx = x * Supersample + sx, hy = y * Supersample + sy;
          if (!mask.At(hx, hy)) continue;
          ++count;
          const double d = at(hx, hy);
          const double hw = halfWidth[static_cast<std::size_t>(hy) * w + hx];
          sum += hw > 0 ? std::min(1.0, d / hw) : 0.0;
          // The bevel: no wider than half the stroke's half width, so
          // that every stroke keeps a face.
          const double band = std::min(bevel * Supersample, 0.5 * hw);
          if (d >= band || hx == 0 || hy == 0 || hx + 1 >= w || hy + 1 >= h) continue;
          const double gx = at(hx + 1, hy) - at(hx - 1, hy), gy = at(hx, hy + 1) - at(hx, hy - 1);
          const double g = std::hypot(gx, gy);
          if (g < 1e-9) continue;
          // Full light across the band's outer part, fading over its inner
          // third.
          const double weight = std::clamp(3 * (1 - d / band), 0.0, 1.0);
          lit += weight * (gx * LightX + gy * LightY) / g;
        }
      if (2 * count < area) continue;
      const std::size_t i = static_cast<std::size_t>(y) * out.width + x;
      out.layer[i] = Layer::Ink;
      out.depth[i] = sum / count;
      out.light[i] = lit / count;
    }
  }
  Frame(out, 0, 0);
  return out;
}

void Frame(Lettering& word, int rim, int shadow) {
  const int w = word.width, h = word.height;
  std::vector<Layer> framed = word.layer;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (word.At(x, y) != Layer::Clear) continue;
      bool near = false;
      for (int dy = -rim; dy <= rim && !near; ++dy)
        for (int dx = -rim; dx <= rim; ++dx)
          if (word.Ink(x + dx, y + dy)) {
            near = true;
            break;
          }
      if (near) framed[static_cast<std::size_t>(y) * w + x] = Layer::Rim;
    }
  word.layer = framed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (word.At(x, y) != Layer::Clear) continue;
      for (int k = 1; k <= shadow; ++k)
        if (word.At(x - k, y - k) == Layer::Ink || word.At(x - k, y - k) == Layer::Rim) {
          framed[static_cast<std::size_t>(y) * w + x] = Layer::Shadow;
          break;
        }
    }
  word.layer = framed;
  word.left = word.right = word.top = word.bottom = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!word.Opaque(x, y)) continue;
      if (word.left < 0 || x < word.left) word.left = x;
      word.right = std::max(word.right, x);
      if (word.top < 0) word.top = y;
      word.bottom = y;
    }
}

std::uint8_t InkIndex(double light, double height, const Finish& finish, int low, int high) {
  // The strongest light reaches a bevel facing the light squarely over a
  // whole pixel; most edges face it at a slant, so the scale saturates
  // a little before that.
  const double l = std::clamp(light / 0.55, -1.0, 1.0);
  const double face = finish.face + finish.fall * (0.5 - std::clamp(height, 0.0, 1.0));
  const double level = l >= 0 ? face + l * (1 - face) : face + l * (face - finish.shade);
  return static_cast<std::uint8_t>(low + std::lround((high - low) * level));
}

}  // namespace atlasgen
