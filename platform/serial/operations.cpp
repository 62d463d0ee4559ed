/*
 * Moves reads, writes and comm-event waits forward in non-blocking steps and publishes how they
 * ended. Time limits are fixed once, when an operation starts. Advance can then be called
 * repeatedly: progress is kept in the Operation, so each call goes on where the last one stopped.
 * Once it returns true, its status goes to Complete, which fills the caller's record and wakes the
 * waiters. Between steps, NextDeadline, Earliest and PollTimeoutMs work out how long a poll may
 * sleep.
 */
#include "platform/serial/operations.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/error/last_error.h"
#include "platform/sync/wait.h"

namespace platform::serial {
namespace {

Clock::duration Milliseconds(std::uint64_t count) { return std::chrono::milliseconds(count); }

// Both values zero means no limit. Otherwise multiplier 2, constant 100 and length 50 give 2 * 50
// + 100 = 200 ms from now. The multiplier is widened first because a 32-bit product could wrap.
std::optional<Clock::time_point> TotalDeadline(DWORD multiplier, DWORD constant, DWORD length) {
  if (multiplier == 0 && constant == 0) return std::nullopt;
  return Clock::now() + Milliseconds(std::uint64_t{multiplier} * length + constant);
}

// A read or write that returns 0 or fails with EIO means the line is gone (a pty whose other
// side closed, a device unplugged): the device no longer works.
DWORD LineGoneStatus() { return ERROR_GEN_FAILURE; }

// Takes what the tty holds, then decides whether the read is over. Running out of time is a
// success with fewer bytes, so the limits are tested before the hang-up. Because reading comes
// first, bytes that arrived before a hang-up are still delivered.
bool AdvanceRead(PortObject& port, Operation& operation, bool hungUp, DWORD* status) {
  while (operation.done < operation.length) {
    const DWORD wanted = operation.length - operation.done;
    const ssize_t got = ::read(port.descriptor(), operation.readBuffer + operation.done, wanted);
    if (got > 0) {
      operation.done += static_cast<DWORD>(got);
      operation.lastByteAt = Clock::now();
      // Less than asked is all the tty held: asking again would only answer EAGAIN.
      if (static_cast<DWORD>(got) < wanted) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    *status = got == 0 || errno == EIO ? LineGoneStatus() : error::FromErrno(errno);
    return true;
  }
  *status = ERROR_SUCCESS;
  // A read of length 0 skips the loop and ends here at once.
  if (operation.done == operation.length) return true;
  if (operation.endOnFirstBytes && operation.done > 0) return true;
  const auto now = Clock::now();
  if (operation.totalDeadline && now >= *operation.totalDeadline) return true;
  // The gap is measured from the last byte, so it cannot end a read that has received nothing.
  // With an interval of 20 ms and the last byte at 100 ms, the read ends at the first check from
  // 120 ms on.
  if (operation.interval && operation.done > 0 && now - operation.lastByteAt >= *operation.interval) return true;
  if (hungUp) {
    *status = LineGoneStatus();
    return true;
  }
  return false;
}

// Unlike a read, a short write is followed by another attempt, until the tty answers EAGAIN.
// Passing the deadline ends the write successfully with the count sent so far.
bool AdvanceWrite(PortObject& port, Operation& operation, bool hungUp, DWORD* status) {
  while (operation.done < operation.length) {
    const ssize_t put = ::write(port.descriptor(), operation.writeBuffer + operation.done,
                                operation.length - operation.done);
    if (put > 0) {
      operation.done += static_cast<DWORD>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) break;
    *status = put == 0 || errno == EIO ? LineGoneStatus() : error::FromErrno(errno);
    return true;
  }
  *status = ERROR_SUCCESS;
  if (operation.done == operation.length) return true;
  if (operation.totalDeadline && Clock::now() >= *operation.totalDeadline) return true;
  if (hungUp) {
    *status = LineGoneStatus();
    return true;
  }
  return false;
}

bool AdvanceWait(PortObject& port, Operation& operation, bool hungUp, DWORD* status) {
  const LineCounters now = ReadLineCounters(port);
  const DWORD events = PendingEvents(port.descriptor(), port.eventMask, port.eventBaseline, now);
  if (events != 0) {
    // The baseline moves only when events are reported. While nothing matches it stays put, so a
    // later check still compares with the same starting point.
    port.eventBaseline = now;
    *operation.eventMaskOut = events;
    *status = ERROR_SUCCESS;
    return true;
  }
  if (hungUp) {
    *status = LineGoneStatus();
    return true;
  }
  return false;
}

}  // namespace

// The operation's length must be set before this call, because the total limit depends on it.
void ApplyReadTimeouts(const COMMTIMEOUTS& timeouts, Operation& operation) {
  const DWORD interval = timeouts.ReadIntervalTimeout;
  const DWORD multiplier = timeouts.ReadTotalTimeoutMultiplier;
  const DWORD constant = timeouts.ReadTotalTimeoutConstant;
  if (interval == MAXDWORD && multiplier == 0 && constant == 0) {
    // Advance reads before it looks at the deadline, so a deadline that has already passed still
    // delivers the queued bytes.
    operation.totalDeadline = Clock::now();  // what is queued, at once
    return;
  }
  if (interval == MAXDWORD && multiplier == MAXDWORD && constant != 0 && constant != MAXDWORD) {
    operation.endOnFirstBytes = true;
    operation.totalDeadline = Clock::now() + Milliseconds(constant);
    return;
  }
  operation.totalDeadline = TotalDeadline(multiplier, constant, operation.length);
  // In the remaining combinations an interval of MAXDWORD sets no gap limit, just as 0 does.
  if (interval != 0 && interval != MAXDWORD) operation.interval = Milliseconds(interval);
}

void ApplyWriteTimeouts(const COMMTIMEOUTS& timeouts, Operation& operation) {
  operation.totalDeadline = TotalDeadline(timeouts.WriteTotalTimeoutMultiplier,
                                          timeouts.WriteTotalTimeoutConstant, operation.length);
}

bool Advance(PortObject& port, Operation& operation, bool hungUp, DWORD* status) {
  switch (operation.kind) {
    case OperationKind::kRead: return AdvanceRead(port, operation, hungUp, status);
    case OperationKind::kWrite: return AdvanceWrite(port, operation, hungUp, status);
    case OperationKind::kWait: return AdvanceWait(port, operation, hungUp, status);
  }
  return false;
}

void Complete(PortObject& port, Operation& operation, DWORD status) {
  OVERLAPPED* record = operation.record;
  // Read the event handle before the status is stored: from then on the owner may see the
  // operation as over and reuse or free the record.
  const HANDLE event = record->hEvent;
  const ULONG_PTR transferred = operation.kind == OperationKind::kWait ? 0 : operation.done;
  std::atomic_ref<ULONG_PTR>(record->InternalHigh).store(transferred, std::memory_order_relaxed);
  // The release store pairs with the acquire load in GetOverlappedResultEx, so whoever sees the
  // final status also sees the byte count stored before it.
  std::atomic_ref<ULONG_PTR>(record->Internal).store(status, std::memory_order_release);
  if (event != nullptr) sync::SetEvent(event);
  // A negative waiterWake means there is no descriptor to signal. The write is repeated after a
  // signal so that the wake-up is not lost.
  if (operation.waiterWake >= 0) {
    const std::uint64_t one = 1;
    while (::write(operation.waiterWake, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  // Waiters on different records share this condition variable, so all are woken and each checks
  // its own status.
  port.completed.notify_all();
}

// Must cover the same limits that AdvanceRead and AdvanceWrite test, or a poll could sleep past
// one. With the total limit at 500 ms, the last byte at 100 ms and an interval of 20 ms, the
// answer is 120 ms.
std::optional<Clock::time_point> NextDeadline(const Operation& operation) {
  std::optional<Clock::time_point> next = operation.totalDeadline;
  if (operation.interval && operation.done > 0) {
    const auto intervalEnd = operation.lastByteAt + *operation.interval;
    if (!next || intervalEnd < *next) next = intervalEnd;
  }
  return next;
}

int PollTimeoutMs(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  // Rounded up: with 0.3 ms left, rounding down would give 0 and the caller would spin until the
  // deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  // With 90 seconds left this returns 60000, so a poll that times out does not prove the deadline
  // has passed; the caller has to check again.
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
}

void Earliest(std::optional<Clock::time_point>& earliest, std::optional<Clock::time_point> candidate) {
  if (candidate && (!earliest || *candidate < *earliest)) earliest = candidate;
}

LineCounters ReadLineCounters(PortObject& port) {
  LineCounters counters;
  if (!port.keepsLineCounters) return counters;
  counters.available = ::ioctl(port.descriptor(), TIOCGICOUNT, &counters.values) == 0;
  // These two errors mean the device has no such counters, and the port stops asking for good.
  // After any other failure only this sample is unavailable.
  if (!counters.available && (errno == ENOTTY || errno == EINVAL)) port.keepsLineCounters = false;
  return counters;
}

// EV_RXCHAR reflects the queue as it is now, so it is reported again as long as unread bytes
// remain. The other events are changes between two samples and need both to be available.
DWORD PendingEvents(int descriptor, DWORD mask, const LineCounters& baseline, const LineCounters& now) {
  DWORD events = 0;
  if ((mask & EV_RXCHAR) != 0) {
    int queued = 0;
    if (::ioctl(descriptor, FIONREAD, &queued) == 0 && queued > 0) events |= EV_RXCHAR;
  }
  if (now.available && baseline.available) {
    const auto& was = baseline.values;
    const auto& is = now.values;
    if (is.cts != was.cts) events |= EV_CTS;
    if (is.dsr != was.dsr) events |= EV_DSR;
    if (is.dcd != was.dcd) events |= EV_RLSD;
    if (is.rng != was.rng) events |= EV_RING;
    if (is.brk != was.brk) events |= EV_BREAK;
    if (is.frame != was.frame || is.overrun != was.overrun || is.parity != was.parity ||
        is.buf_overrun != was.buf_overrun) {
      events |= EV_ERR;
    }
  }
  // The counter checks set bits without consulting the mask, so unrequested events are dropped
  // here.
  return events & mask;
}

}  // namespace platform::serial
