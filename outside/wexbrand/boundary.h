// No exception leaves an entry point: the library's users are C callers (or C++ built with
// another run time), which an exception would end. What is caught is journalled
// ("<entry point>  caught: <what>  => <failure>") and answered with the entry point's failure
// value, with "Internal error: <what>" as the status text where the call takes a status buffer.
#pragma once

#include <exception>

namespace wexbrand {

// Journals the exception and writes the status text; never throws. Returns `failure`.
int AnswerCaughtException(const char* entryPoint, int failure, char* status, const char* what) noexcept;

template <class Body>
int AtBoundary(const char* entryPoint, int failure, char* status, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& caught) {
    return AnswerCaughtException(entryPoint, failure, status, caught.what());
  } catch (...) {
    return AnswerCaughtException(entryPoint, failure, status, "an exception of an unknown type");
  }
}

}  // namespace wexbrand
