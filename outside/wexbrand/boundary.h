// No exception leaves an entry point: the library's users are C callers (or C++ built with
// another run time), which an exception would end. What is caught is journalled
// ("<entry point>  caught: <what>  => <failure>") and answered with the entry point's failure
// value, with "Internal error: <what>" as the status text where the call takes a status buffer.
#pragma once

#include "platform/error/exception_boundary.h"

namespace wexbrand {

// Journals the exception and writes the status text.
void TellCaughtException(const char* entryPoint, int failure, char* status, const char* what);

template <class Body>
int AtBoundary(const char* entryPoint, int failure, char* status, Body&& body) noexcept {
  return platform::error::ReturnAtBoundary(
      failure,
      [&](const platform::error::CaughtException& caught) {
        TellCaughtException(entryPoint, failure, status, caught.what);
      },
      body);
}

}  // namespace wexbrand
