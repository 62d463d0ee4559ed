/*
 * Records an exception stopped at an export: the last error is set first, then the line is logged.
 */
#include "mbim/src/boundary.h"

#include "mbim/src/library_state.h"
#include "mbim/src/log.h"

namespace tarnwell {

void ReportCaughtException(const char16_t* exportName, const char* what, HRESULT code) {
  SetLastMbimError(code);
  LogMessage(kError, false, u"Tarnwell Caught \"%hs\" in \"%s\"\n", what, exportName);
}

}  // namespace tarnwell
