#include "mbim/src/boundary.h"

#include "mbim/src/library_state.h"
#include "mbim/src/log.h"

namespace tarnwell {

void ReportCaughtException(const char16_t* exportName, const char* what, HRESULT code) noexcept {
  try {
    SetLastMbimError(code);
    LogMessage(kError, false, u"Tarnwell Caught \"%hs\" in \"%s\"\n", what != nullptr ? what : "", exportName);
  } catch (...) {
    // Out of memory while telling about it: the failure value alone has to do.
  }
}

}  // namespace tarnwell
