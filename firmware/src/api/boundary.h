// The library's boundary: its exported functions, and the status callback it hands the
// download library. Callers may be built with another run time, or be C code, and never expect
// an exception from here. Each such body runs through AtBoundary, which logs an exception that
// reaches it (level 1, "Caught at the library's boundary: <what>", under the function's name)
// and answers the function's failure value instead.
#pragma once

#include <exception>

#include "Mendrake/Parvell.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

// Writes the debug line; never throws.
inline void LogCaughtException(const char* function, const char* what) noexcept {
  try {
    Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", function, __FILE__, __LINE__,
                         "Caught at the library's boundary: %s", what != nullptr ? what : "");
  } catch (...) {
    // The log itself failed (out of memory): the failure value alone tells the caller.
  }
}

template <class Result, class Body>
Result AtBoundary(const char* function, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& caught) {
    LogCaughtException(function, caught.what());
  } catch (...) {
    LogCaughtException(function, "an exception of an unknown type");
  }
  return failure;
}

// For the functions that answer nothing.
template <class Body>
void AtBoundary(const char* function, Body&& body) noexcept {
  AtBoundary(function, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
