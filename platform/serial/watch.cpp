#include "platform/serial/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/error/last_error.h"
#include "platform/serial/operations.h"
#include "platform/sync/wait.h"

namespace platform::serial {
namespace {

// Linux offers no descriptor that becomes ready when an event is set: a watcher that must notice
// someone else setting the record's event looks at it this often. Rarely needed (SetCommMask,
// purge, cancel and close wake a watcher at once), so an idle waiter seldom wakes for it.
constexpr auto kEventCheckPeriod = std::chrono::milliseconds(200);

// A thread's own wake descriptor: whoever ends the operation it watches writes to it, and only
// this thread reads it, so no wake-up is taken by another watcher.
class ThreadWake {
 public:
  ThreadWake() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadWake() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  ThreadWake(const ThreadWake&) = delete;
  ThreadWake& operator=(const ThreadWake&) = delete;

  int descriptor() const { return descriptor_; }
  void Drain() const {
    std::uint64_t count = 0;
    while (::read(descriptor_, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }

 private:
  int descriptor_;
};

const ThreadWake& OwnWake() {
  thread_local const ThreadWake wake;
  return wake;
}

bool Pending(OVERLAPPED& record) {
  return std::atomic_ref<ULONG_PTR>(record.Internal).load(std::memory_order_acquire) == STATUS_PENDING;
}

}  // namespace

bool CanWatchHere() { return OwnWake().descriptor() >= 0; }

bool WatchHere(PortObject& port, PortLock& lock, std::optional<Operation>& slot, bool watchEvent,
               std::optional<Clock::time_point> giveUpAt) {
  const ThreadWake& wake = OwnWake();
  OVERLAPPED* record = slot->record;
  slot->waiterWake = wake.descriptor();
  ++port.watchers;
  bool ended = true;
  bool hungUp = false;
  // Whoever handed the operation over has just advanced it: the line is asked first.
  bool polled = false;
  // The slot holds this operation until someone ends it; then the record says how.
  while (Pending(*record) && slot && slot->record == record) {
    DWORD status = ERROR_SUCCESS;
    if (polled && Advance(port, *slot, hungUp, &status)) {
      Operation finished = *slot;
      slot.reset();
      finished.waiterWake = -1;
      Complete(port, finished, status);
      break;
    }
    const bool eventSet = watchEvent && sync::WaitForSingleObject(record->hEvent, 0) == WAIT_OBJECT_0;
    if (eventSet || (giveUpAt && polled && Clock::now() >= *giveUpAt)) {
      slot->waiterWake = -1;
      slot->handOverAt.reset();
      port.Wake();
      ended = false;
      break;
    }
    std::optional<Clock::time_point> deadline;
    const short interest = port.Interest(*slot, deadline);
    if (watchEvent) Earliest(deadline, Clock::now() + kEventCheckPeriod);
    Earliest(deadline, giveUpAt);
    // As in the I/O thread: a line with nothing to watch for is left out, since a hung-up tty
    // would report POLLHUP forever.
    pollfd watched[2] = {{wake.descriptor(), POLLIN, 0}, {port.descriptor(), interest, 0}};
    const nfds_t count = interest != 0 ? 2 : 1;
    const int timeoutMs = PollTimeoutMs(deadline);
    lock.unlock();
    const int ready = ::poll(watched, count, timeoutMs);
    lock.lock();
    hungUp = ready > 0 && interest != 0 && (watched[1].revents & (POLLHUP | POLLERR)) != 0;
    if ((watched[0].revents & POLLIN) != 0) wake.Drain();
    polled = true;
  }
  if (--port.watchers == 0) port.completed.notify_all();
  return ended;
}

}  // namespace platform::serial
