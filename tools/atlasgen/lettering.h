// The atlas's lettering: words set in an outline font, rendered far above
// the atlas's resolution, spaced by the look of the gaps between the
// letters, then brought down to whole pixels, framed in a dark rim with a
// drop shadow, and shaded as a bevel lit from the upper left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace atlasgen {

// Supersampling factor: glyphs are rendered at this many times the atlas's
// resolution in each direction.
inline constexpr int Supersample = 8;

// A high-resolution coverage mask: 1 inside the glyphs, 0 outside.
struct Mask {
  int width = 0, height = 0;
  std::vector<std::uint8_t> inside;
  bool At(int x, int y) const { return inside[static_cast<std::size_t>(y) * width + x] != 0; }
};

// An outline font (FreeType). Throws std::runtime_error when the file cannot
// be opened as a font.
class Font {
 public:
  explicit Font(const std::string& path);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Widens (or narrows) every glyph by this factor from now on; 1 sets the
  // font as drawn.
  void SetStretch(double stretch);
  // Thickens every stroke by this many atlas pixels from now on (0: as
  // drawn).
  void SetWeight(double pixels);
  // From now on, glyphs are not placed by their advances but so that the
  // gap between each two neighbours looks the same: `gap` atlas pixels
  // (plus any tracking) between straight stems, round letters a little
  // closer, open shapes such as an "r" closer still. A space keeps its own
  // width on top of the gap. A gap below 0 goes back to the advances.
  void SetOpticalGap(double gap);

  // Sets `text` on one line at `em` atlas pixels per em, glyphs moved apart
  // by `tracking` extra atlas pixels, into a mask of width x height atlas
  // pixels (times Supersample). The pen starts at (originX, baseline), in
  // atlas pixels, fractions allowed.
  Mask Render(const std::string& text, double em, double tracking, double originX, double baseline, int width,
              int height) const;

  // Where Render puts each glyph of text, relative to the pen's start, in
  // atlas pixels: the pen position and the ink's left and right edges.
  struct GlyphSpan {
    double pen, inkLeft, inkRight;
  };
  std::vector<GlyphSpan> Spans(const std::string& text, double em, double tracking) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What a pixel of a word is.
enum class Layer : std::uint8_t { Clear, Ink, Rim, Shadow };

// One word brought down to atlas pixels.
struct Lettering {
  int width = 0, height = 0;
  std::vector<Layer> layer;   // Ink: at least half of the pixel is inside the glyphs
  std::vector<double> depth;  // ink: 0 at the outline .. 1 on the middle line of the stroke
  std::vector<double> light;  // ink: how the bevel faces the light, -1 (away) .. 1 (towards); 0 on the face
  Layer At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? layer[static_cast<std::size_t>(y) * width + x] : Layer::Clear;
  }
  bool Opaque(int x, int y) const { return At(x, y) != Layer::Clear; }
  bool Ink(int x, int y) const { return At(x, y) == Layer::Ink; }
  double Depth(int x, int y) const { return depth[static_cast<std::size_t>(y) * width + x]; }
  double Light(int x, int y) const { return light[static_cast<std::size_t>(y) * width + x]; }
  // Bounding box of the opaque pixels; all -1 when there are none.
  int left = -1, right = -1, top = -1, bottom = -1;
};

// Pixels from a high-resolution mask. The depth of a point inside a stroke
// is its distance to the outline divided by the half width of the stroke
// it lies in (the radius of the largest disc inside the glyph that covers
// the point), so that thin and thick strokes alike run from 0 at the edge
// to 1 in their middle; a pixel's depth is the mean over its inside part.
// The light of a point within `bevel` atlas pixels of the outline is how
// far the outline's inward direction there points down and to the right
// (the bevel's slope then faces the upper left), fading out towards the
// bevel's inner edge; the flat face beyond it has light 0.
Lettering Downsample(const Mask& mask, double bevel);

// Frames a word's ink: a dark rim of `rim` pixels all round (a pixel is in
// it when one within that many steps, diagonals included, is ink), then a
// drop shadow of the inked and rimmed shape moved `shadow` pixels down
// and to the right, where it does not cover them.
void Frame(Lettering& word, int rim, int shadow);

// How a word is shaded, as fractions of its index range (0 = its lowest
// index, 1 = its highest): the rim and the shadow at 0; the ink's flat
// face at `face`, the bevel rising to 1 where it faces the light and
// falling to `shade` where it faces away. The face may also run from
// `face + fall / 2` at the top of the word to `face - fall / 2` at its
// bottom, like a polished surface under a light from above.
struct Finish {
  double face, shade;
  double fall = 0;
};

// The palette index of an ink pixel with the given light, `height` down
// the word (0 at its top, 1 at its bottom), for a word whose indices run
// from `low` to `high`.
std::uint8_t InkIndex(double light, double height, const Finish& finish, int low, int high);

}  // namespace atlasgen
