// The object behind a port HANDLE: the tty descriptor, the comm settings Linux does not keep,
// and the operations in flight. A thread that waits for an operation watches the line itself;
// the port's own I/O thread finishes the operations nobody waits for.
#pragma once

#include <linux/serial.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/kernel_object.h"
#include "platform/serial/port_mutex.h"
#include "platform/serial/serial.h"

namespace platform::serial {

using Clock = std::chrono::steady_clock;

enum class OperationKind { kRead, kWrite, kWait };

// One read, write or comm-event wait that has started. `record` is the caller's OVERLAPPED or,
// for a blocking call, one on the caller's stack that the caller waits on.
struct Operation {
  OperationKind kind = OperationKind::kRead;
  OVERLAPPED* record = nullptr;
  std::byte* readBuffer = nullptr;
  const std::byte* writeBuffer = nullptr;
  DWORD length = 0;
  DWORD done = 0;
  DWORD* eventMaskOut = nullptr;
  // Read and write time limits, fixed when the operation starts.
  std::optional<Clock::time_point> totalDeadline;
  std::optional<Clock::duration> interval;  // reads: longest gap after the first byte
  Clock::time_point lastByteAt{};
  bool endOnFirstBytes = false;              // reads: return as soon as anything arrived
  // The wake descriptor of a thread that watches the operation itself (a blocking call, or a
  // GetOverlappedResult that waits); -1 while the I/O thread watches it. Whoever else ends the
  // operation writes to it.
  int waiterWake = -1;
  // An overlapped operation nobody watches yet: the I/O thread leaves it to its starter until then.
  std::optional<Clock::time_point> handOverAt;
};

// The line's change counters (TIOCGICOUNT), where the device keeps them.
struct LineCounters {
  serial_icounter_struct values{};
  bool available = false;
};

class PortObject final : public KernelObject {
 public:
  PortObject(int descriptor, int wakeDescriptor, bool overlapped);
  ~PortObject() override;  // aborts the pending operations, stops the I/O thread, closes

  int descriptor() const { return descriptor_; }
  bool overlapped() const { return overlapped_; }

  // Everything below is guarded by `mutex`.
  PortMutex mutex;
  std::condition_variable_any completed;  // an operation finished (blocking callers wait on it)
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  DWORD eventMask = 0;
  DWORD inQueueSize = 4096;
  DWORD outQueueSize = 4096;
  LineCounters eventBaseline;  // counters when events were last reported or the mask was set
  LineCounters errorBaseline;  // counters at the last ClearCommError
  // False once the device refused to give counters (a pty, a driver without them): it never
  // will, so nobody asks it again on every event check and queue query.
  bool keepsLineCounters = true;
  std::optional<Operation> pendingRead;
  std::optional<Operation> pendingWrite;
  std::optional<Operation> pendingWait;
  // Threads inside WatchHere: the port is not destroyed under them.
  int watchers = 0;

  std::optional<Operation>& Slot(OperationKind kind);
  // The slot of the pending operation with this record, or null.
  std::optional<Operation>* SlotOf(const OVERLAPPED* record);
  // Marks an operation that could not finish at once as pending in its slot; nobody watches it yet.
  void Install(Operation operation);
  // Installs the operation and hands it to the I/O thread (started on first use) unless a
  // waiting thread takes it over first: see kHandOverDelay.
  void StartPending(Operation operation);
  // Completes every pending operation whose kind is selected with 995 (operation aborted);
  // whether there was one.
  bool Abort(bool reads, bool writes, bool waits);
  // Wakes the I/O thread to look at its operations again (when it runs at all).
  void Wake();
  // The line's poll interest for an operation, and the earliest time it must be looked at again.
  short Interest(const Operation& operation, std::optional<Clock::time_point>& deadline) const;

 private:
  void RunIoThread();

  // Makes the hand-over timer go off at `when` at the latest; without a timer, wakes the I/O
  // thread to take every operation at once.
  void ArmHandOver(Clock::time_point when);

  int descriptor_;
  int wakeDescriptor_;
  int handOverTimer_;  // -1: none could be made
  // Guarded by `mutex`. Without a working timer operations are handed over at once.
  bool handOverTimed_;
  std::optional<Clock::time_point> handOverArmedFor_;
  bool overlapped_;
  bool stopping_ = false;
  std::thread ioThread_;
};

// The port behind a handle; null with last error 6 for a null or non-port handle.
PortObject* AsPort(HANDLE handle);

}  // namespace platform::serial
