// What the library does when a process loads and unloads it. Only libKALVEX.so carries this
// file; the tests drive the same steps through kalvex_library_load and kalvex_library_unload.
#include <cstdio>

#include "phy/library_lifecycle.h"
#include "segment/kalvex_common.h"

namespace {

__attribute__((constructor)) void KALVEX_init() {
  if (kalvex_library_load() != 0) {
    // The library cannot be used in this process; the host learns why on its error stream.
    std::fprintf(stderr, "KALVEX: assertion failed: %s\n", kalvex_init_failure());
  }
}

__attribute__((destructor)) void KALVEX_finish() { kalvex_library_unload(); }

}  // namespace
