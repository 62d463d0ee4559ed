#include "ExportBoundary.h"

#include "SollwickLog.h"

namespace sollwick_export {

void LogCaught(const char* function, const char* what) noexcept {
  try {
    SOLLWICK_LOG_ERROR("%s failed: %s", function, what);
  } catch (...) {
    // The log itself failed (no memory left): the failure value still goes back.
  }
}

}  // namespace sollwick_export
