#include "api/boundary.h"

#include "Mendrake/Parvell.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

void LogCaughtException(const char* function, const char* what) noexcept {
  try {
    Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", function, __FILE__, __LINE__,
                         "Caught at the library's boundary: %s", what != nullptr ? what : "");
  } catch (...) {
    // The log itself failed (out of memory): the failure value alone tells the caller.
  }
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
