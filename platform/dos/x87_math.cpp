#include "platform/dos/x87_math.h"

namespace pc::dos {

namespace {

// Through memory, so that the 80-bit register's extra precision is gone.
double ToDouble(long double wide) {
  volatile double narrow = static_cast<double>(wide);
  return narrow;
}

// Rounds st(0) to an integer with the rounding control bits `mode`
// (00: to nearest, even; 11: towards zero), then puts the control word back.
double RoundWith(double x, unsigned short mode) {
  unsigned short saved;
  asm volatile("fnstcw %0" : "=m"(saved));
  unsigned short control = static_cast<unsigned short>((saved & ~0x0C00u) | (mode << 10));
  long double value = x;
  asm volatile(
      "fldcw %1\n\t"
      "frndint\n\t"
      "fldcw %2"
      : "+t"(value)
      : "m"(control), "m"(saved));
  return ToDouble(value);
}

}  // namespace

double X87Sine(double x) {
  long double value = x;
  asm("fsin" : "+t"(value));
  return ToDouble(value);
}

double X87Cosine(double x) {
  long double value = x;
  asm("fcos" : "+t"(value));
  return ToDouble(value);
}

double X87Truncate(double x) { return RoundWith(x, 3); }

double X87RoundToEven(double x) { return RoundWith(x, 0); }

double X87Scale(double x, int n) {
  long double value = x;
  long double power = n;
  // FSCALE: st(0) * 2^trunc(st(1)).
  asm("fscale" : "+t"(value) : "u"(power));
  return ToDouble(value);
}

}  // namespace pc::dos
