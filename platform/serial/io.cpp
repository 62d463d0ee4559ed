// Reads, writes and comm-event waits, blocking or overlapped, and their outcomes.
#include <termios.h>

#include <atomic>
#include <cerrno>

#include "platform/error/last_error.h"
#include "platform/serial/operations.h"
#include "platform/serial/outcome.h"
#include "platform/serial/port_object.h"
#include "platform/serial/serial.h"
#include "platform/serial/watch.h"
#include "platform/sync/wait.h"

namespace platform::serial {
namespace {

std::atomic_ref<ULONG_PTR> Status(OVERLAPPED& record) { return std::atomic_ref<ULONG_PTR>(record.Internal); }

bool Finish(const OVERLAPPED& record, DWORD* transferred) {
  if (transferred != nullptr) *transferred = static_cast<DWORD>(record.InternalHigh);
  const auto status = static_cast<DWORD>(record.Internal);
  return status == ERROR_SUCCESS ? Succeed() : Fail(status);
}

// Starts an operation: done at once when it can be; otherwise pending on an overlapped handle
// (false, 997), or watched to its end by the calling thread on a blocking one.
bool Run(PortObject& port, Operation operation, OVERLAPPED* callerRecord, DWORD* transferred) {
  if (transferred != nullptr) *transferred = 0;
  if (port.overlapped() && callerRecord == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  OVERLAPPED ownRecord{};
  OVERLAPPED* record = port.overlapped() ? callerRecord : &ownRecord;
  operation.record = record;

  std::unique_lock lock(port.mutex);
  if (port.Slot(operation.kind)) return Fail(ERROR_INVALID_PARAMETER);
  if (operation.kind == OperationKind::kWait && port.eventMask == 0) return Fail(ERROR_INVALID_PARAMETER);
  if (operation.kind == OperationKind::kRead) ApplyReadTimeouts(port.timeouts, operation);
  if (operation.kind == OperationKind::kWrite) ApplyWriteTimeouts(port.timeouts, operation);
  if (record->hEvent != nullptr) sync::ResetEvent(record->hEvent);

  DWORD status = ERROR_SUCCESS;
  if (Advance(port, operation, false, &status)) {
    Complete(port, operation, status);
    return Finish(*record, transferred);
  }
  if (!port.overlapped() && CanWatchHere()) {
    port.Install(operation);
    WatchHere(port, lock, port.Slot(operation.kind), false);
    return Finish(*record, transferred);
  }
  port.StartPending(operation);
  if (port.overlapped()) return Fail(ERROR_IO_PENDING);
  port.completed.wait(lock, [&] { return Status(*record).load() != STATUS_PENDING; });
  return Finish(*record, transferred);
}

}  // namespace

bool ReadFile(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (buffer == nullptr && bytesToRead != 0) return Fail(ERROR_INVALID_PARAMETER);
  Operation operation;
  operation.kind = OperationKind::kRead;
  operation.readBuffer = static_cast<std::byte*>(buffer);
  operation.length = bytesToRead;
  return Run(*port, operation, overlapped, bytesRead);
}

bool WriteFile(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (buffer == nullptr && bytesToWrite != 0) return Fail(ERROR_INVALID_PARAMETER);
  Operation operation;
  operation.kind = OperationKind::kWrite;
  operation.writeBuffer = static_cast<const std::byte*>(buffer);
  operation.length = bytesToWrite;
  return Run(*port, operation, overlapped, bytesWritten);
}

bool WaitCommEvent(HANDLE handle, DWORD* eventMask, OVERLAPPED* overlapped) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (eventMask == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  Operation operation;
  operation.kind = OperationKind::kWait;
  operation.eventMaskOut = eventMask;
  return Run(*port, operation, overlapped, nullptr);
}

bool GetOverlappedResultEx(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytesTransferred, DWORD milliseconds,
                           bool alertable) {
  (void)alertable;  // no completion routines here: nothing can be delivered during the wait
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto status = Status(*overlapped);
  if (status.load(std::memory_order_acquire) == STATUS_PENDING) {
    if (milliseconds == 0) return Fail(ERROR_IO_INCOMPLETE);
    const bool limited = milliseconds != INFINITE;
    const auto giveUpAt = Clock::now() + std::chrono::milliseconds(milliseconds);
    bool watched = false;
    if (CanWatchHere()) {
      std::unique_lock lock(port->mutex);
      std::optional<Operation>* slot = port->SlotOf(overlapped);
      watched = slot != nullptr && (**slot).waiterWake < 0;
      // An operation another thread already watches is waited for on its event, as before.
      if (watched) {
        WatchHere(*port, lock, *slot, overlapped->hEvent != nullptr,
                  limited ? std::optional<Clock::time_point>(giveUpAt) : std::nullopt);
      }
    }
    if (!watched && overlapped->hEvent != nullptr) {
      // Nothing of the port is touched after this wait: another thread may be closing it.
      const DWORD waited = sync::WaitForSingleObject(overlapped->hEvent, milliseconds);
      if (waited == WAIT_FAILED) return false;
      if (waited == WAIT_TIMEOUT) return Fail(ERROR_WAIT_TIMEOUT);
    } else if (!watched) {
      std::unique_lock lock(port->mutex);
      const auto ended = [&] { return status.load() != STATUS_PENDING; };
      if (!limited) {
        port->completed.wait(lock, ended);
      } else if (!port->completed.wait_until(lock, giveUpAt, ended)) {
        return Fail(ERROR_WAIT_TIMEOUT);
      }
    }
    if (status.load(std::memory_order_acquire) == STATUS_PENDING) {
      // Still running: the time ran out, or the event was set by someone else.
      return Fail(limited && Clock::now() >= giveUpAt ? ERROR_WAIT_TIMEOUT : ERROR_IO_INCOMPLETE);
    }
  }
  return Finish(*overlapped, bytesTransferred);
}

bool GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytesTransferred, bool wait) {
  return GetOverlappedResultEx(handle, overlapped, bytesTransferred, wait ? INFINITE : 0, false);
}

bool CancelIo(HANDLE handle) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if (port->Abort(true, true, true)) port->Wake();
  return Succeed();
}

bool PurgeComm(HANDLE handle, DWORD flags) {
  PortObject* port = AsPort(handle);
  if (port == nullptr) return false;
  if ((flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // The I/O thread only has to look again when it lost an operation; a writer that purges before
  // every write would otherwise wake it, and the comm-event wait it serves, each time for nothing.
  if (port->Abort((flags & PURGE_RXABORT) != 0, (flags & PURGE_TXABORT) != 0, false)) port->Wake();
  const bool input = (flags & PURGE_RXCLEAR) != 0;
  const bool output = (flags & PURGE_TXCLEAR) != 0;
  if (input || output) {
    const int queue = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    if (::tcflush(port->descriptor(), queue) != 0) return Fail(error::FromErrno(errno));
  }
  return Succeed();
}

}  // namespace platform::serial
