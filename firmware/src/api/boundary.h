// The library's boundary: its exported functions, and the status callback it hands the
// download library. Callers may be built with another run time, or be C code, and never expect
// an exception from here. Each such body runs through AtBoundary, which logs an exception that
// reaches it (level 1, "Caught at the library's boundary: <what>", under the function's name)
// and answers the function's failure value instead. Each starts without a failure reason
// (failure_reason.h), so a reason a front end reads is the call's own.
#pragma once

#include "Mendrake/Parvell.h"
#include "failure_reason.h"
#include "platform/error/exception_boundary.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

inline void LogCaughtException(const char* function, const platform::error::CaughtException& caught) {
  Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", function, __FILE__, __LINE__,
                       "Caught at the library's boundary: %s", caught.what);
}

template <class Result, class Body>
Result AtBoundary(const char* function, Result failure, Body&& body) noexcept {
  ClearFailureReason();
  return platform::error::ReturnAtBoundary(
      failure, [&](const platform::error::CaughtException& caught) { LogCaughtException(function, caught); }, body);
}

// For the functions that answer nothing.
template <class Body>
void AtBoundary(const char* function, Body&& body) noexcept {
  ClearFailureReason();
  platform::error::RunAtBoundary(
      [&](const platform::error::CaughtException& caught) { LogCaughtException(function, caught); }, body);
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
