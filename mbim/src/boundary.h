// The flat C interface is the library's boundary: its callers are C, or C++ built with another
// run time, and an exception must not reach them. Every export runs its body through
// AtBoundary, which logs an exception that gets there ("Tarnwell Caught \"<what>\" in
// \"<export>\"", error level), keeps E_OUTOFMEMORY (std::bad_alloc) or E_UNEXPECTED as the
// last error, and answers the export's failure value: 0, E_UNEXPECTED for the exports that
// answer an HRESULT, "Unknown Error." from GetErrorCodeString, null from getMBIMAdapterName.
#pragma once

#include "platform/error/exception_boundary.h"
#include "platform/types.h"

namespace tarnwell {

inline constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFFu);    // E_UNEXPECTED
inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);  // E_OUTOFMEMORY

// Logs and keeps the code as the last error.
void ReportCaughtException(const char16_t* exportName, const char* what, HRESULT code);

template <class Result, class Body>
Result AtBoundary(const char16_t* exportName, Result failure, Body&& body) noexcept {
  return platform::error::ReturnAtBoundary(
      failure,
      [&](const platform::error::CaughtException& caught) {
        ReportCaughtException(exportName, caught.what, caught.outOfMemory ? kOutOfMemory : kUnexpected);
      },
      body);
}

}  // namespace tarnwell
