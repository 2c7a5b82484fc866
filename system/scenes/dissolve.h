// The dissolve's hidden picture and its working step, for the tests,
// benchmarks and tools that look at them on their own.
#pragma once

#include <cstdint>

// The picture the dissolve reveals, into target (320 x 200 of a 64 KB
// block): a fractal from the generator's current state with the group's
// logo over it, at columns 21..298, rows 75..105.
void MakeDissolvePicture(std::uint8_t* target);

// One pass of the growth: every revealed pixel of ScreenBuf, in scan order,
// copies the hidden picture in TextureBuf at one random neighbour and then
// at itself. A byte of 0 in ScreenBuf is a pixel not yet revealed.
void DissolvePass();
