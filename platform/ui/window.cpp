// Window handles as ids in a process-wide registry, each bound to its creating thread's queue.
//
// Locks: the registry mutex may be held while taking one queue's mutex, never the other way
// round, and no code holds two queue mutexes at once. Window procedures always run with no
// lock held, so they may post, send, create and destroy freely.
#include "platform/ui/window.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/error/last_error.h"

namespace platform::ui {
namespace {

struct ThreadQueue;

// A message sent from another thread, waiting for the owner to run it. The sender sleeps on
// its own queue, so one wake-up covers "your result is in" and "someone sent you a message".
struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<ThreadQueue> sender;
  // Guarded by the sender queue's mutex.
  bool done = false;
  bool failed = false;
  LRESULT result = 0;
};

struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quitPending = false;
  int quitCode = 0;
  UINT newKinds = 0;  // QS_ kinds added since the thread last looked
};

struct WindowRecord {
  WindowProc procedure;
  std::shared_ptr<ThreadQueue> owner;
  bool destroying = false;
};

struct Registry {
  std::mutex mutex;
  std::uintptr_t lastId = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRecord>> windows;
};

// Never destroyed: threads that end after main() returns still unregister their windows here.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::uintptr_t IdOf(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }
HWND HandleOf(std::uintptr_t id) { return reinterpret_cast<HWND>(id); }

// Takes the sender's queue lock only, after the caller has released its own.
void Complete(const std::shared_ptr<SentMessage>& sent, bool failed, LRESULT result) {
  {
    std::lock_guard lock(sent->sender->mutex);
    sent->done = true;
    sent->failed = failed;
    sent->result = failed ? 0 : result;
  }
  sent->sender->wake.notify_all();
}

void FailAll(const std::vector<std::shared_ptr<SentMessage>>& pending) {
  for (const auto& sent : pending) {
    Complete(sent, true, 0);
  }
}

// Removes a window from the registry and its owner's queue. Called with the registry lock held;
// returns the senders to release once the locks are gone.
std::vector<std::shared_ptr<SentMessage>> UnregisterLocked(Registry& registry, std::uintptr_t id,
                                                           ThreadQueue& owner) {
  registry.windows.erase(id);
  std::vector<std::shared_ptr<SentMessage>> orphans;
  std::lock_guard lock(owner.mutex);
  std::erase_if(owner.posted, [&](const MSG& message) { return IdOf(message.hwnd) == id; });
  std::erase_if(owner.sent, [&](const std::shared_ptr<SentMessage>& sent) {
    if (IdOf(sent->window) != id) {
      return false;
    }
    orphans.push_back(sent);
    return true;
  });
  return orphans;
}

// The calling thread's queue. When the thread ends, its windows go with it and anyone still
// sending to them is released, as Windows does for a thread that exits with windows open.
class QueueHolder {
 public:
  QueueHolder() : queue_(std::make_shared<ThreadQueue>()) {}
  ~QueueHolder() {
    std::vector<std::shared_ptr<SentMessage>> orphans;
    {
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.mutex);
      std::vector<std::uintptr_t> owned;
      for (const auto& [id, record] : registry.windows) {
        if (record->owner == queue_) {
          owned.push_back(id);
        }
      }
      for (std::uintptr_t id : owned) {
        auto released = UnregisterLocked(registry, id, *queue_);
        orphans.insert(orphans.end(), released.begin(), released.end());
      }
    }
    {
      // Thread messages (no window) sent to this thread.
      std::lock_guard lock(queue_->mutex);
      orphans.insert(orphans.end(), queue_->sent.begin(), queue_->sent.end());
      queue_->sent.clear();
    }
    FailAll(orphans);
  }
  QueueHolder(const QueueHolder&) = delete;
  QueueHolder& operator=(const QueueHolder&) = delete;

  const std::shared_ptr<ThreadQueue>& queue() const { return queue_; }

 private:
  std::shared_ptr<ThreadQueue> queue_;
};

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
  thread_local QueueHolder holder;
  return holder.queue();
}

std::shared_ptr<WindowRecord> FindWindow(HWND window) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto found = registry.windows.find(IdOf(window));
  return found == registry.windows.end() ? nullptr : found->second;
}

// Runs one message sent by another thread and hands the result back.
void RunSent(const std::shared_ptr<SentMessage>& sent) {
  const std::shared_ptr<WindowRecord> record = FindWindow(sent->window);
  if (record == nullptr || !record->procedure) {
    Complete(sent, record == nullptr, 0);
    return;
  }
  const LRESULT result = record->procedure(sent->window, sent->message, sent->wParam, sent->lParam);
  Complete(sent, false, result);
}

// Runs every message sent to this thread so far, with no lock held while each runs.
void RunSentMessages(ThreadQueue& queue) {
  for (;;) {
    std::shared_ptr<SentMessage> next;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) {
        return;
      }
      next = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    RunSent(next);
  }
}

// The next posted message, or WM_QUIT once the posted queue is empty and a quit is pending.
// Called with the queue lock held.
bool TakePostedLocked(ThreadQueue& queue, MSG* message, bool remove) {
  if (!queue.posted.empty()) {
    *message = queue.posted.front();
    if (remove) {
      queue.posted.pop_front();
    }
    return true;
  }
  if (queue.quitPending) {
    *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0};
    if (remove) {
      queue.quitPending = false;
    }
    return true;
  }
  return false;
}

}  // namespace

HWND CreateWindow(WindowProc procedure) {
  auto record = std::make_shared<WindowRecord>();
  record->procedure = std::move(procedure);
  record->owner = CurrentQueue();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const std::uintptr_t id = ++registry.lastId;
  registry.windows.emplace(id, std::move(record));
  return HandleOf(id);
}

bool DestroyWindow(HWND window) {
  const std::shared_ptr<WindowRecord> record = FindWindow(window);
  if (record == nullptr) {
    error::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (record->owner != CurrentQueue()) {
    error::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Only the owning thread reads or writes `destroying`.
  if (record->destroying) {
    error::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // The handle is still valid while the procedure handles WM_DESTROY, as on Windows.
  record->destroying = true;
  if (record->procedure) {
    record->procedure(window, WM_DESTROY, 0, 0);
  }
  std::vector<std::shared_ptr<SentMessage>> orphans;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    orphans = UnregisterLocked(registry, IdOf(window), *record->owner);
  }
  FailAll(orphans);
  return true;
}

bool IsWindow(HWND window) { return FindWindow(window) != nullptr; }

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window posts a thread message to the calling thread, as on Windows.
  if (window == nullptr) {
    ThreadQueue& queue = *CurrentQueue();
    {
      std::lock_guard lock(queue.mutex);
      queue.posted.push_back(MSG{nullptr, message, wParam, lParam});
      queue.newKinds |= QS_POSTMESSAGE;
    }
    queue.wake.notify_all();
    return true;
  }
  std::shared_ptr<ThreadQueue> owner;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.windows.find(IdOf(window));
    if (found == registry.windows.end()) {
      error::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    owner = found->second->owner;
    std::lock_guard queueLock(owner->mutex);
    owner->posted.push_back(MSG{window, message, wParam, lParam});
    owner->newKinds |= QS_POSTMESSAGE;
  }
  owner->wake.notify_all();
  return true;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
  std::shared_ptr<WindowRecord> record;
  std::shared_ptr<SentMessage> sent;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.windows.find(IdOf(window));
    if (found == registry.windows.end()) {
      error::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    record = found->second;
    if (record->owner != self) {
      // Queued while the registry is locked, so a concurrent destroy either refuses this send
      // or finds the message in the queue and releases it.
      sent = std::make_shared<SentMessage>(SentMessage{window, message, wParam, lParam, self});
      std::lock_guard queueLock(record->owner->mutex);
      record->owner->sent.push_back(sent);
      record->owner->newKinds |= QS_SENDMESSAGE;
    }
  }
  if (sent == nullptr) {
    return record->procedure ? record->procedure(window, message, wParam, lParam) : 0;
  }
  record->owner->wake.notify_all();

  std::unique_lock lock(self->mutex);
  while (!sent->done) {
    if (!self->sent.empty()) {
      lock.unlock();
      RunSentMessages(*self);
      lock.lock();
      continue;
    }
    self->wake.wait(lock);
  }
  if (sent->failed) {
    lock.unlock();
    error::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return sent->result;
}

int GetMessage(MSG* message) {
  ThreadQueue& queue = *CurrentQueue();
  std::unique_lock lock(queue.mutex);
  queue.newKinds = 0;
  for (;;) {
    if (!queue.sent.empty()) {
      lock.unlock();
      RunSentMessages(queue);
      lock.lock();
      continue;
    }
    if (TakePostedLocked(queue, message, true)) {
      return message->message == WM_QUIT ? 0 : 1;
    }
    queue.wake.wait(lock);
  }
}

bool PeekMessage(MSG* message, bool remove) {
  ThreadQueue& queue = *CurrentQueue();
  RunSentMessages(queue);
  std::lock_guard lock(queue.mutex);
  queue.newKinds = 0;
  return TakePostedLocked(queue, message, remove);
}

LRESULT DispatchMessage(const MSG* message) {
  if (message == nullptr || message->hwnd == nullptr) {
    return 0;
  }
  const std::shared_ptr<WindowRecord> record = FindWindow(message->hwnd);
  if (record == nullptr) {
    error::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return record->procedure
             ? record->procedure(message->hwnd, message->message, message->wParam, message->lParam)
             : 0;
}

void PostQuitMessage(int exitCode) {
  ThreadQueue& queue = *CurrentQueue();
  {
    std::lock_guard lock(queue.mutex);
    queue.quitPending = true;
    queue.quitCode = exitCode;
    queue.newKinds |= QS_POSTMESSAGE;
  }
  queue.wake.notify_all();
}

DWORD GetQueueStatus(UINT flags) {
  ThreadQueue& queue = *CurrentQueue();
  std::lock_guard lock(queue.mutex);
  const UINT waiting = (queue.posted.empty() && !queue.quitPending ? 0 : QS_POSTMESSAGE) |
                       (queue.sent.empty() ? 0 : QS_SENDMESSAGE);
  const UINT added = queue.newKinds & waiting & flags;
  queue.newKinds &= ~flags;
  return ((waiting & flags) << 16) | added;
}

}  // namespace platform::ui
