// The atlas's two pictures that are not lettering: the sun and the
// tree-line silhouette. Both are drawn procedurally from a fixed seed.
#pragma once

#include <cstdint>

#include "tools/preview/picture.h"

namespace atlasgen {

// The sun into its 81 x 56 rectangle at (left, top): a disc of 254 with a
// rim of 252 and a crescent of 253 along its lower right, and sixteen
// straight one-pixel rays all round, long ones in 252 and short ones in
// 253, all round as shown on a 4:3 screen (the disc 27 columns by 23
// rows). Its top `clearRows` rows are left
// transparent from column `clearFrom` of the rectangle on, and nothing is
// drawn below row `lowestRow` of the rectangle.
void DrawSun(preview::IndexedPicture& atlas, int left, int top, int width, int height, int clearRows, int clearFrom,
             int lowestRow);

// The tree line into its rectangle: single trees (broad crowns, conifers,
// poplars, low round crowns) of varied heights standing over a low wood,
// with the sky between some of them; their tops outlined in 166 over a body
// of 232, 236 and 241 (a few 224 and 228 in the crowns' deepest shade),
// solid to the second-last row; the last row and the last column stay
// transparent. The silhouette repeats every `period` columns, so that a
// copy of its first columns placed `period` columns on continues it.
void DrawTreeLine(preview::IndexedPicture& atlas, int left, int top, int width, int height, int period,
                  std::uint64_t seed);

}  // namespace atlasgen
