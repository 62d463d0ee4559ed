#include "platform/serial/port_object.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/error/last_error.h"
#include "platform/serial/operations.h"

namespace platform::serial {
namespace {

// While a comm-event wait watches modem lines, their counters are looked at this often:
// Linux offers no descriptor that becomes ready on a line change.
constexpr auto kLineCheckPeriod = std::chrono::milliseconds(20);
constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR;

// An overlapped operation that must wait is nearly always waited for at once by its starter
// (GetOverlappedResult with wait), which then watches the line itself. Waking the I/O thread for
// it as well would put a third thread on the line for every reply; the I/O thread takes over an
// operation nobody watches only this long after it started. The timer is set only when it is not
// already running: on a busy port it goes off once per delay, not once per operation (setting
// it costs more than the rest of starting an operation).
constexpr auto kHandOverDelay = std::chrono::milliseconds(2);

timespec AsMonotonicTime(Clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  return timespec{static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
}

}  // namespace

PortObject::PortObject(int descriptor, int wakeDescriptor, bool overlapped)
    : descriptor_(descriptor),
      wakeDescriptor_(wakeDescriptor),
      handOverTimer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      handOverTimed_(handOverTimer_ >= 0),
      overlapped_(overlapped) {}

PortObject::~PortObject() {
  Abort(true, true, true);
  {
    std::unique_lock lock(mutex);
    // A thread still watching an aborted operation leaves before the descriptors go.
    completed.wait(lock, [this] { return watchers == 0; });
    stopping_ = true;
  }
  Wake();
  if (ioThread_.joinable()) ioThread_.join();
  if (handOverTimer_ >= 0) ::close(handOverTimer_);
  ::close(wakeDescriptor_);
  ::close(descriptor_);
}

void PortObject::Wake() {
  if (!ioThread_.joinable()) return;
  const std::uint64_t one = 1;
  while (::write(wakeDescriptor_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::optional<Operation>& PortObject::Slot(OperationKind kind) {
  switch (kind) {
    case OperationKind::kRead: return pendingRead;
    case OperationKind::kWrite: return pendingWrite;
    case OperationKind::kWait: break;
  }
  return pendingWait;
}

std::optional<Operation>* PortObject::SlotOf(const OVERLAPPED* record) {
  for (std::optional<Operation>* slot : {&pendingRead, &pendingWrite, &pendingWait}) {
    if (*slot && (*slot)->record == record) return slot;
  }
  return nullptr;
}

void PortObject::Install(Operation operation) {
  std::atomic_ref<ULONG_PTR>(operation.record->Internal).store(STATUS_PENDING, std::memory_order_relaxed);
  Slot(operation.kind) = operation;
}

void PortObject::StartPending(Operation operation) {
  if (handOverTimed_) operation.handOverAt = Clock::now() + kHandOverDelay;
  Install(operation);
  if (!ioThread_.joinable()) {
    // A new thread looks at every operation when it starts.
    ioThread_ = std::thread([this] { RunIoThread(); });
    return;
  }
  if (operation.handOverAt) {
    ArmHandOver(*operation.handOverAt);
  } else {
    Wake();
  }
}

void PortObject::ArmHandOver(Clock::time_point when) {
  if (handOverArmedFor_ && *handOverArmedFor_ <= when) return;
  itimerspec setting{};
  setting.it_value = AsMonotonicTime(when);
  if (handOverTimed_ && ::timerfd_settime(handOverTimer_, TFD_TIMER_ABSTIME, &setting, nullptr) == 0) {
    handOverArmedFor_ = when;
    return;
  }
  // Without a timer the I/O thread takes operations over at once.
  handOverTimed_ = false;
  handOverArmedFor_.reset();
  Wake();
}

bool PortObject::Abort(bool reads, bool writes, bool waits) {
  std::lock_guard lock(mutex);
  bool aborted = false;
  auto abort = [this, &aborted](std::optional<Operation>& slot) {
    if (!slot) return;
    Operation operation = *slot;
    slot.reset();
    Complete(*this, operation, ERROR_OPERATION_ABORTED);
    aborted = true;
  };
  if (reads) abort(pendingRead);
  if (writes) abort(pendingWrite);
  if (waits) abort(pendingWait);
  return aborted;
}

short PortObject::Interest(const Operation& operation, std::optional<Clock::time_point>& deadline) const {
  Earliest(deadline, NextDeadline(operation));
  switch (operation.kind) {
    case OperationKind::kRead: return POLLIN;
    case OperationKind::kWrite: return POLLOUT;
    case OperationKind::kWait: break;
  }
  if ((eventMask & kLineEvents) != 0 && eventBaseline.available) Earliest(deadline, Clock::now() + kLineCheckPeriod);
  return (eventMask & EV_RXCHAR) != 0 ? POLLIN : 0;
}

void PortObject::RunIoThread() {
  std::unique_lock lock(mutex);
  bool hungUp = false;
  while (!stopping_) {
    std::optional<Clock::time_point> deadline;
    std::optional<Clock::time_point> nextHandOver;
    short interest = 0;
    const auto now = Clock::now();
    for (std::optional<Operation>* slot : {&pendingRead, &pendingWrite, &pendingWait}) {
      // An operation a waiting thread watches is that thread's to finish.
      if (!*slot || (*slot)->waiterWake >= 0) continue;
      if ((*slot)->handOverAt && handOverTimed_ && now < *(*slot)->handOverAt) {
        Earliest(nextHandOver, (*slot)->handOverAt);
        continue;
      }
      (*slot)->handOverAt.reset();
      DWORD status = ERROR_SUCCESS;
      if (Advance(*this, **slot, hungUp, &status)) {
        Operation finished = **slot;
        slot->reset();
        Complete(*this, finished, status);
        continue;
      }
      interest |= Interest(**slot, deadline);
    }
    if (nextHandOver) ArmHandOver(*nextHandOver);
    // A timer that could not be made is never ready: poll leaves out negative descriptors.
    std::array<pollfd, 3> watched{
        {{descriptor_, interest, 0}, {wakeDescriptor_, POLLIN, 0}, {handOverTimer_, POLLIN, 0}}};
    // With nothing to do for the line, it is not watched: a hung-up tty would report POLLHUP
    // forever and keep the thread spinning.
    if (interest == 0) watched[0].fd = -1;
    const int timeoutMs = PollTimeoutMs(deadline);
    lock.unlock();
    const int ready = ::poll(watched.data(), watched.size(), timeoutMs);
    lock.lock();
    hungUp = ready > 0 && interest != 0 && (watched[0].revents & (POLLHUP | POLLERR)) != 0;
    if ((watched[2].revents & POLLIN) != 0) handOverArmedFor_.reset();
    for (const pollfd& counter : {watched[1], watched[2]}) {
      if ((counter.revents & POLLIN) == 0) continue;
      std::uint64_t drained = 0;
      while (::read(counter.fd, &drained, sizeof drained) < 0 && errno == EINTR) {
      }
    }
  }
}

PortObject* AsPort(HANDLE handle) {
  auto* port = dynamic_cast<PortObject*>(handle);
  if (port == nullptr) error::SetLastError(ERROR_INVALID_HANDLE);
  return port;
}

}  // namespace platform::serial
