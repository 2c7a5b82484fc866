// Cloud-like fractal pictures by midpoint displacement.
//
// MakeFractal fills a (maxX + 1) x (maxY + 1) area at the start of a 64 KB
// buffer, row by row, with palette indices 1..192. Only the midpoints of
// edges are displaced at random; the centre of each square is the plain
// average of its corners. 0 marks a pixel not yet set, and a set pixel is
// never changed, so where two squares share an edge the first to reach its
// midpoint decides it.
#pragma once

#include <cstdint>

// Forgets the selected area, as at program start, so that one process can
// run the show more than once.
void ResetFractalUnit();

void MakeFractal(std::uint8_t* buffer, std::int16_t maxY, std::int16_t maxX);

// The working steps, on the area of the running MakeFractal. The area
// stays selected after MakeFractal returns; SelectFractalArea picks one by
// hand (buffer and row stride maxX + 1) so that single steps can be run on
// their own.
void SelectFractalArea(std::uint8_t* buffer, std::int16_t maxX);
std::uint8_t FractalGet(std::int32_t x, std::int32_t y);
void FractalPut(std::int32_t x, std::int32_t y, std::int32_t value);
void DisplaceEdge(std::int32_t xa, std::int32_t ya, std::int32_t xm, std::int32_t ym, std::int32_t xb, std::int32_t yb);
void SubdivideFractal(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
