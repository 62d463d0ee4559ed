// The futex calls the waits are built on. A word in a process-shared record is woken and
// waited on without FUTEX_PRIVATE_FLAG, so waiters in other processes see the wake-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "platform/sync/deadline.h"

namespace platform::sync::futex {

struct Watch {
  std::atomic<std::uint32_t>* word;
  std::uint32_t expected;
  bool processShared;
};

enum class SleepResult {
  Woken,        // woken, or a word no longer held its expected value, or a signal arrived
  TimedOut,
  Unsupported,  // the kernel lacks futex_waitv: the caller polls instead
};

// Sleeps while every watched word holds its expected value, until a wake-up or the deadline.
SleepResult Sleep(std::span<const Watch> watches, const Deadline& deadline);

void WakeAll(std::atomic<std::uint32_t>& word, bool processShared);

}  // namespace platform::sync::futex
