#include "platform/serial/port_object.h"

#include <poll.h>
#include <sys/eventfd.h>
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

}  // namespace

PortObject::PortObject(int descriptor, int wakeDescriptor, bool overlapped)
    : descriptor_(descriptor), wakeDescriptor_(wakeDescriptor), overlapped_(overlapped) {}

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

void PortObject::StartPending(PortLock& lock, Operation operation) {
  Install(operation);
  if (!ioThread_.joinable()) ioThread_ = std::thread([this] { RunIoThread(); });
  lock.unlock();
  Wake();
  lock.lock();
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
    short interest = 0;
    for (std::optional<Operation>* slot : {&pendingRead, &pendingWrite, &pendingWait}) {
      // An operation a waiting thread watches is that thread's to finish.
      if (!*slot || (*slot)->waiterWake >= 0) continue;
      DWORD status = ERROR_SUCCESS;
      if (Advance(*this, **slot, hungUp, &status)) {
        Operation finished = **slot;
        slot->reset();
        Complete(*this, finished, status);
        continue;
      }
      interest |= Interest(**slot, deadline);
    }
    std::array<pollfd, 2> watched{{{descriptor_, interest, 0}, {wakeDescriptor_, POLLIN, 0}}};
    // With nothing to do for the line, it is not watched: a hung-up tty would report POLLHUP
    // forever and keep the thread spinning.
    const nfds_t count = interest != 0 ? 2 : 1;
    pollfd* first = interest != 0 ? &watched[0] : &watched[1];
    const int timeoutMs = PollTimeoutMs(deadline);
    lock.unlock();
    const int ready = ::poll(first, count, timeoutMs);
    lock.lock();
    hungUp = ready > 0 && interest != 0 && (watched[0].revents & (POLLHUP | POLLERR)) != 0;
    if ((watched[1].revents & POLLIN) != 0) {
      std::uint64_t drained = 0;
      while (::read(wakeDescriptor_, &drained, sizeof drained) < 0 && errno == EINTR) {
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
