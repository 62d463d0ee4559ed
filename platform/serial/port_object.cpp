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

int PollTimeoutMs(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
}

void Earliest(std::optional<Clock::time_point>& earliest, std::optional<Clock::time_point> candidate) {
  if (candidate && (!earliest || *candidate < *earliest)) earliest = candidate;
}

}  // namespace

PortObject::PortObject(int descriptor, int wakeDescriptor, bool overlapped)
    : descriptor_(descriptor), wakeDescriptor_(wakeDescriptor), overlapped_(overlapped) {}

PortObject::~PortObject() {
  Abort(true, true, true);
  {
    std::lock_guard lock(mutex);
    stopping_ = true;
  }
  Wake();
  if (ioThread_.joinable()) ioThread_.join();
  ::close(wakeDescriptor_);
  ::close(descriptor_);
}

void PortObject::Wake() {
  const std::uint64_t one = 1;
  while (::write(wakeDescriptor_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void PortObject::StartPending(std::unique_lock<std::mutex>& lock, Operation operation) {
  std::atomic_ref<ULONG_PTR>(operation.record->Internal).store(STATUS_PENDING, std::memory_order_relaxed);
  switch (operation.kind) {
    case OperationKind::kRead: pendingRead = operation; break;
    case OperationKind::kWrite: pendingWrite = operation; break;
    case OperationKind::kWait: pendingWait = operation; break;
  }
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

void PortObject::RunIoThread() {
  std::unique_lock lock(mutex);
  bool hungUp = false;
  while (!stopping_) {
    std::optional<Clock::time_point> deadline;
    short interest = 0;
    for (std::optional<Operation>* slot : {&pendingRead, &pendingWrite, &pendingWait}) {
      if (!*slot) continue;
      DWORD status = ERROR_SUCCESS;
      if (Advance(*this, **slot, hungUp, &status)) {
        Operation finished = **slot;
        slot->reset();
        Complete(*this, finished, status);
        continue;
      }
      Earliest(deadline, NextDeadline(**slot));
    }
    if (pendingRead) interest |= POLLIN;
    if (pendingWrite) interest |= POLLOUT;
    if (pendingWait) {
      if ((eventMask & EV_RXCHAR) != 0) interest |= POLLIN;
      if ((eventMask & kLineEvents) != 0 && eventBaseline.available) {
        Earliest(deadline, Clock::now() + kLineCheckPeriod);
      }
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
