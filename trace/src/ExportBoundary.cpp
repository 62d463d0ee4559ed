/*
 * Logs a caught exception under the exported function's name, since the log macro itself would
 * name LogCaught.
 */
#include "ExportBoundary.h"

#include "SollwickLog.h"

namespace sollwick_export {

void LogCaught(const char* function, const platform::error::CaughtException& caught) {
  SOLLWICK_LOG_ERROR("%s failed: %s", function, caught.what);
}

}  // namespace sollwick_export
