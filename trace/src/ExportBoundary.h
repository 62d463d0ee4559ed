// No exception leaves an exported function of the library: a front end gets the function's
// failure value instead, and the debug log says what was caught and where.
#pragma once

#include "platform/error/exception_boundary.h"

namespace sollwick_export {

void LogCaught(const char* function, const platform::error::CaughtException& caught);

template <class Result, class Body>
Result Guarded(const char* function, Result failure, Body&& body) noexcept {
  return platform::error::ReturnAtBoundary(
      failure, [&](const platform::error::CaughtException& caught) { LogCaught(function, caught); }, body);
}

template <class Body>
void GuardedVoid(const char* function, Body&& body) noexcept {
  platform::error::RunAtBoundary([&](const platform::error::CaughtException& caught) { LogCaught(function, caught); },
                                 body);
}

}  // namespace sollwick_export
