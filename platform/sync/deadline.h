// A point on the monotonic clock by which a wait gives up, or none for INFINITE.
#pragma once

#include <ctime>

#include <chrono>

#include "platform/types.h"

namespace platform::sync {

class Deadline {
 public:
  static Deadline Never() { return Deadline(); }
  // INFINITE gives Never(); 0 gives a deadline that has already passed.
  static Deadline AfterMilliseconds(DWORD milliseconds);
  static Deadline After(std::chrono::nanoseconds span);

  bool IsNever() const { return never_; }
  bool HasPassed() const;
  // Null for Never(): the form the futex and pthread clock calls take.
  const timespec* AbsoluteMonotonic() const { return never_ ? nullptr : &at_; }
  Deadline EarlierOf(const Deadline& other) const;
  std::chrono::nanoseconds Remaining() const;

 private:
  Deadline() = default;
  explicit Deadline(timespec at) : never_(false), at_(at) {}

  bool never_ = true;
  timespec at_{};
};

timespec MonotonicNow();

}  // namespace platform::sync
