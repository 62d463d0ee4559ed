// What the library does when a process loads and unloads it. Only libKALVEX.so carries this
// file; the tests drive the same steps through kalvex_common_init and kalvex_common_finish.
#include <cstdio>

#include "segment/kalvex_common.h"

namespace {

__attribute__((constructor)) void KALVEX_init() {
  if (kalvex_common_init() != 0) {
    // The library cannot be used in this process; the host learns why on its error stream.
    std::fprintf(stderr, "KALVEX: assertion failed: %s\n", kalvex_init_failure());
  }
}

__attribute__((destructor)) void KALVEX_finish() { kalvex_common_finish(); }

}  // namespace
