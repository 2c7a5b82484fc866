// The few C library and compiler run-time functions the compiler and the
// show call, for a program with neither: block copies and fills as the
// string instructions do them, the set-up tables' mathematics on the FPU,
// 64-bit division, and the C++ run time's hooks for static objects. (The
// compiler's own run-time library is built for later processors than the
// 386: its functions start with instructions a 386 does not have.)
#include <cstddef>
#include <cstdint>

#include "platform/dos/divide.h"
#include "platform/dos/x87_math.h"

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
  void* d = destination;
  asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
  if (destination <= source) return memcpy(destination, source, count);
  // Overlapping from above: backwards, from the last byte.
  auto* d = static_cast<std::uint8_t*>(destination) + count - 1;
  auto* s = static_cast<const std::uint8_t*>(source) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return destination;
}

void* memset(void* destination, int value, std::size_t count) {
  void* d = destination;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return destination;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  for (std::size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

std::size_t strlen(const char* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

double sin(double x) { return pc::dos::X87Sine(x); }
double cos(double x) { return pc::dos::X87Cosine(x); }
double trunc(double x) { return pc::dos::X87Truncate(x); }
double nearbyint(double x) { return pc::dos::X87RoundToEven(x); }
double ldexp(double x, int n) { return pc::dos::X87Scale(x, n); }
int abs(int x) { return x < 0 ? -x : x; }

// 64-bit division and remainder, which the compiler calls.
std::uint64_t __udivmoddi4(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder) {
  const pc::dos::Quotient64 q = pc::dos::Divide64(dividend, divisor);
  if (remainder != nullptr) *remainder = q.remainder;
  return q.quotient;
}
std::uint64_t __udivdi3(std::uint64_t dividend, std::uint64_t divisor) {
  return pc::dos::Divide64(dividend, divisor).quotient;
}
std::uint64_t __umoddi3(std::uint64_t dividend, std::uint64_t divisor) {
  return pc::dos::Divide64(dividend, divisor).remainder;
}

// Static objects with destructors register them here; a program that ends
// by returning to DOS never runs them.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() { __builtin_trap(); }
}
