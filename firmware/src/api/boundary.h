// The library's exported functions are its boundary: front ends may be built with another
// run time, or be C++ that never expects an exception from here. Each exported body runs
// through AtBoundary, which logs an exception that reaches it (level 1, "Caught at the
// library's boundary: <what>", under the function's name) and answers the function's
// failure value instead.
#pragma once

#include <exception>

namespace Korvo::Ostrand::Interfaces::Varnholt {

// Writes the debug line; never throws.
void LogCaughtException(const char* function, const char* what) noexcept;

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
