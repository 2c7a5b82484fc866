// The few mathematical functions the show needs, on the floating-point
// unit's own instructions (a 387 or later): its set-up tables are built
// with sines and cosines, and rounded to integers.
//
// Each result is rounded to double before it is returned, as a C library
// returns it, so that the integers the tables hold come out the same as
// on every other backend.
#pragma once

namespace pc::dos {

double X87Sine(double x);
double X87Cosine(double x);
// Towards zero, and to nearest with halfway cases to even.
double X87Truncate(double x);
double X87RoundToEven(double x);
// x * 2^n.
double X87Scale(double x, int n);

}  // namespace pc::dos
