// No exception leaves an exported function of the library: a front end gets the function's
// failure value instead, and the debug log says what was caught and where.
#pragma once

#include <exception>

namespace sollwick_export {

void LogCaught(const char* function, const char* what) noexcept;

template <class Result, class Body>
Result Guarded(const char* function, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& caught) {
    LogCaught(function, caught.what());
  } catch (...) {
    LogCaught(function, "an exception of unknown type");
  }
  return failure;
}

template <class Body>
void GuardedVoid(const char* function, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& caught) {
    LogCaught(function, caught.what());
  } catch (...) {
    LogCaught(function, "an exception of unknown type");
  }
}

}  // namespace sollwick_export
