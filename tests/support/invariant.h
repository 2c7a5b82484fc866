// The fuzzers' checks: an invariant that does not hold is a finding, so it
// is reported on standard error and ends the run with abort(), which
// libFuzzer records with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}
