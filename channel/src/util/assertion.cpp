/*
 * Flushes standard error before aborting, because abort need not flush open streams.
 */
#include "util/assertion.h"

#include <cstdio>
#include <cstdlib>

namespace kalvex {

void AssertionStop(const char* text) {
  std::fprintf(stderr, "KALVEX: assertion failed: %s\n", text);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kalvex
