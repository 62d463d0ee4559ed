// The flat C interface is the library's boundary: its callers are C, or C++ built with another
// run time, and an exception must not reach them. Every export runs its body through
// AtBoundary, which logs an exception that gets there ("Tarnwell Caught \"<what>\" in
// \"<export>\"", error level), keeps E_OUTOFMEMORY (std::bad_alloc) or E_UNEXPECTED as the
// last error, and answers the export's failure value: 0, E_UNEXPECTED for the exports that
// answer an HRESULT, "Unknown Error." from GetErrorCodeString, null from getMBIMAdapterName.
#pragma once

#include <exception>
#include <new>

#include "platform/types.h"

namespace tarnwell {

inline constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFFu);    // E_UNEXPECTED
inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);  // E_OUTOFMEMORY

// Logs and keeps the code as the last error; never throws.
void ReportCaughtException(const char16_t* exportName, const char* what, HRESULT code) noexcept;

template <class Result, class Body>
Result AtBoundary(const char16_t* exportName, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc& caught) {
    ReportCaughtException(exportName, caught.what(), kOutOfMemory);
  } catch (const std::exception& caught) {
    ReportCaughtException(exportName, caught.what(), kUnexpected);
  } catch (...) {
    ReportCaughtException(exportName, "an exception of an unknown type", kUnexpected);
  }
  return failure;
}

}  // namespace tarnwell
