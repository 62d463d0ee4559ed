/*
 * Turns relative time-outs into absolute points on the monotonic clock and measures what is left
 * of them, so a wait resumed after an early wake-up does not grow longer.
 */
#include "platform/sync/deadline.h"

#include "platform/sync/wait.h"

namespace platform::sync {
namespace {

constexpr long kNanosecondsPerSecond = 1'000'000'000;

std::chrono::nanoseconds SinceEpoch(const timespec& at) {
  return std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

Deadline Deadline::AfterMilliseconds(DWORD milliseconds) {
  if (milliseconds == INFINITE) return Never();
  return After(std::chrono::milliseconds(milliseconds));
}

Deadline Deadline::After(std::chrono::nanoseconds span) {
  const auto total = SinceEpoch(MonotonicNow()) + span;
  timespec at{};
  // At 10.7 s, a span of 1.5 s gives 12,200,000,000 ns: tv_sec 12 and tv_nsec 200,000,000.
  at.tv_sec = static_cast<time_t>(total.count() / kNanosecondsPerSecond);
  at.tv_nsec = static_cast<long>(total.count() % kNanosecondsPerSecond);
  return Deadline(at);
}

// A deadline equal to the present counts as passed, so a span of 0 has passed at once.
bool Deadline::HasPassed() const { return !never_ && !Before(MonotonicNow(), at_); }

Deadline Deadline::EarlierOf(const Deadline& other) const {
  if (never_) return other;
  if (other.never_) return *this;
  return Before(at_, other.at_) ? *this : other;
}

std::chrono::nanoseconds Deadline::Remaining() const {
  if (never_) return std::chrono::nanoseconds::max();
  const auto left = SinceEpoch(at_) - SinceEpoch(MonotonicNow());
  // Clamped, so callers get zero rather than a negative span.
  return left.count() > 0 ? left : std::chrono::nanoseconds::zero();
}

}  // namespace platform::sync
