// Where our code answers a caller that cannot take an exception: a C caller, or C++ built with
// another run time, which an exception would end. The body's exception stops here, the library's
// own reporter tells of it (its log line, its last error), and the caller gets the call's failure
// value. A reporter that throws in turn (out of memory while telling) is silenced: the failure
// value alone has to do.
#pragma once

#include <exception>
#include <new>

namespace platform::error {

struct CaughtException {
  const char* what;  // never null
  bool outOfMemory;  // the body ran out of memory (std::bad_alloc)
};

namespace boundary_detail {

template <class Report>
void Tell(Report& report, const char* what, bool outOfMemory) noexcept {
  try {
    report(CaughtException{what != nullptr ? what : "", outOfMemory});
  } catch (...) {
  }
}

}  // namespace boundary_detail

// Runs `body` and answers what it returns; if it throws, `report(CaughtException)` is called and
// `failure` is answered.
template <class Result, class Report, class Body>
Result ReturnAtBoundary(Result failure, Report&& report, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc& caught) {
    boundary_detail::Tell(report, caught.what(), true);
  } catch (const std::exception& caught) {
    boundary_detail::Tell(report, caught.what(), false);
  } catch (...) {
    boundary_detail::Tell(report, "an exception of an unknown type", false);
  }
  return failure;
}

// The same for a call that answers nothing.
template <class Report, class Body>
void RunAtBoundary(Report&& report, Body&& body) noexcept {
  ReturnAtBoundary(0, report, [&] {
    body();
    return 0;
  });
}

}  // namespace platform::error
