// Threads on pthreads. A thread is created suspended: it waits at a start gate until resumed.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/sync/wait.h"
#include "zul/handle_object.h"
#include "zul/zul.h"

namespace kalvex::zul {
namespace {

// Set in ThreadMain just before entry runs, so it stays null in threads that this layer did not
// create.
thread_local ZulOsThread* tCurrentThread = nullptr;

// The process-local half of a ZulOsThread. The table holds one share and the pthread another, so
// the object survives removal from the table until the thread has ended. A restart reuses the
// object with a new pthread.
class ThreadObject final : public LocalObject {
 public:
  ~ThreadObject() override {
    // Nobody joined this pthread, so it is detached to let the system free its resources when it
    // ends.
    if (joinable) pthread_detach(id);
  }

  // Opens the start gate; `run` false lets a never-started thread end without running entry.
  void OpenGate(bool run) {
    std::lock_guard guard(gateLock);
    gateOpen = true;
    runEntry = run;
    gateChanged.notify_all();
  }

  void Join() {
    // A thread cannot join itself; in that case joinable stays true and the destructor detaches
    // instead. Clearing the flag after a join prevents a second join of the same id, which would
    // be undefined.
    if (joinable && !pthread_equal(id, pthread_self())) {
      pthread_join(id, nullptr);
      joinable = false;
    }
  }

  ZulOsThread* thread = nullptr;
  ZulOsThreadEntry entry = nullptr;
  void* argument = nullptr;
  ZulOsThreadDeletedHandler deletedHandler = nullptr;
  // Shared with the table entry behind finish_event, so the ending thread can still signal it
  // after that entry is removed.
  std::shared_ptr<HandleObject> finishEvent;
  pthread_t id{};
  bool joinable = false;
  std::atomic<bool> running{false};     // inside entry
  std::atomic<bool> deletedItself{false};

  std::mutex gateLock;
  std::condition_variable gateChanged;
  bool gateOpen = false;
  bool runEntry = true;
};

// The state is a plain integer in the caller's struct, but the ending thread and its callers may
// change it at the same time, so after creation it is accessed through atomic_ref.
std::atomic_ref<std::uint32_t> State(ZulOsThread* thread) { return std::atomic_ref<std::uint32_t>(thread->state); }

// Marks the end of the thread however it ends: return, pthread_exit or cancellation.
class EndOfThread {
 public:
  explicit EndOfThread(ThreadObject& object) : object_(object) {}
  ~EndOfThread() {
    object_.running = false;
    if (object_.deletedItself) return;  // the thread object is no longer ours to touch
    // The exchange succeeds only from ZUL_THREAD_RUNNING, so a terminated or deleted state written
    // by another thread is not overwritten with finished.
    std::uint32_t expected = ZUL_THREAD_RUNNING;
    State(object_.thread).compare_exchange_strong(expected, ZUL_THREAD_FINISHED);
    platform::sync::SetEvent(object_.finishEvent->get());
  }
  EndOfThread(const EndOfThread&) = delete;
  EndOfThread& operator=(const EndOfThread&) = delete;

 private:
  ThreadObject& object_;
};

void* ThreadMain(void* parameter) {
  // The heap copy only carries a share across pthread_create; the thread takes its own and frees
  // the copy.
  std::shared_ptr<ThreadObject> object(*static_cast<std::shared_ptr<ThreadObject>*>(parameter));
  delete static_cast<std::shared_ptr<ThreadObject>*>(parameter);
  bool run = false;
  {
    std::unique_lock guard(object->gateLock);
    object->gateChanged.wait(guard, [&] { return object->gateOpen; });
    run = object->runEntry;
  }
  if (!run) return nullptr;
  tCurrentThread = object->thread;
  // Built only after the gate said run. A thread sent away at the gate neither changes the state
  // nor sets the finish event.
  EndOfThread end(*object);
  object->running = true;
  object->entry(object->argument);
  return nullptr;
}

bool LaunchSuspended(const std::shared_ptr<ThreadObject>& object) {
  // The gate is reset without its lock because no thread waits at it: the object is new, or
  // ZulOsThreadStart has joined the former pthread.
  object->gateOpen = false;
  object->runEntry = true;
  auto* parameter = new std::shared_ptr<ThreadObject>(object);
  if (pthread_create(&object->id, nullptr, ThreadMain, parameter) != 0) {
    // No thread came into being to free the copy.
    delete parameter;
    return false;
  }
  object->joinable = true;
  return true;
}

std::shared_ptr<ThreadObject> Thread(const ZulOsThread* thread) { return FindLocalAs<ThreadObject>(thread->handle); }

void CloseBothHandles(ZulOsThread* thread) {
  RemoveLocal(thread->handle);
  RemoveLocal(thread->finish_event);
  thread->handle = 0;
  thread->finish_event = 0;
}

// Runs on the timer thread after a thread deleted itself: waits for its end, then releases it.
void FinishSelfDeletion(void* argument) {
  auto* thread = static_cast<ZulOsThread*>(argument);
  const auto object = Thread(thread);
  if (object == nullptr) return;
  // The timer was started before the thread called pthread_exit, so the callback may arrive first;
  // the join makes sure the thread has ended before its handles are closed.
  object->Join();
  const ZulOsThreadDeletedHandler handler = object->deletedHandler;
  CloseBothHandles(thread);
  ZulOsTimerDelete(&thread->delete_timer);
  if (handler != nullptr) handler(thread);
}

}  // namespace
}  // namespace kalvex::zul

using namespace kalvex::zul;

std::int32_t ZulOsThreadCreate(ZulOsThread* thread, const char* /*name*/, std::int32_t priority, void* stack,
                               std::uint32_t stackSize, ZulOsThreadEntry entry, void* argument) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  if (stack == nullptr || stackSize == 0 || entry == nullptr) return ZUL_BAD_ARGUMENT;
  *thread = {};
  thread->stack_size = stackSize;
  thread->priority = priority;
  thread->state = ZUL_THREAD_BEING_CREATED;

  // Auto-reset and not signalled at first, so a signal is used up by the wait it ends.
  HANDLE finish = platform::sync::CreateEvent(false, false);
  if (finish == nullptr) return ZUL_FAILURE;
  auto object = std::make_shared<ThreadObject>();
  object->thread = thread;
  object->entry = entry;
  object->argument = argument;
  object->finishEvent = std::make_shared<HandleObject>(finish);
  // The new pthread waits at its gate, so the fields below are filled in before entry can run. On
  // failure, releasing the object also closes the finish event.
  if (!LaunchSuspended(object)) return ZUL_FAILURE;
  thread->finish_event = AddLocal(object->finishEvent);
  thread->handle = AddLocal(object);
  // Both fields receive the index as well; the real entry and argument pointers stay in
  // ThreadObject, where ThreadMain reads them.
  thread->entry = thread->handle;
  thread->argument = thread->handle;
  thread->state = ZUL_THREAD_CREATED;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsThreadStart(ZulOsThread* thread) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  const auto object = Thread(thread);
  if (object == nullptr) return ZUL_FAILURE;
  const std::uint32_t state = State(thread).load();
  if (state == ZUL_THREAD_CREATED) {
    // Must come before the gate opens. A short thread could otherwise end first, fail its exchange
    // from running to finished, and then be marked running for good.
    State(thread).store(ZUL_THREAD_RUNNING);
    object->OpenGate(true);
    return ZUL_SUCCESS;
  }
  // A restart runs the same entry and argument again. The old pthread is joined first, because
  // LaunchSuspended overwrites its id and resets the gate.
  if (state == ZUL_THREAD_TERMINATED || state == ZUL_THREAD_FINISHED) {
    object->Join();
    if (!LaunchSuspended(object)) return ZUL_FAILURE;
    State(thread).store(ZUL_THREAD_RUNNING);
    object->OpenGate(true);
    return ZUL_SUCCESS;
  }
  return ZUL_FAILURE;
}

std::int32_t ZulOsThreadFinishWait(ZulOsThread* thread) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  if (State(thread).load() == ZUL_THREAD_DELETED || thread->handle == 0) return ZUL_FAILURE;
  const auto finish = FindLocalAs<HandleObject>(thread->finish_event);
  if (finish == nullptr) return ZUL_FAILURE;
  // The event can be set while the thread is still unwinding, and this function does not join it.
  if (platform::sync::WaitForSingleObject(finish->get(), INFINITE) != WAIT_OBJECT_0) return ZUL_FAILURE;
  platform::sync::Sleep(1);
  return ZUL_SUCCESS;
}

std::int32_t ZulOsThreadDelete(ZulOsThread* thread) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  const auto object = Thread(thread);
  if (object == nullptr) return ZUL_FAILURE;
  // Written first, so that EndOfThread cannot mark the thread finished and ZulOsThreadFinishWait
  // refuses new waits.
  State(thread).store(ZUL_THREAD_DELETED);

  if (tCurrentThread == thread && pthread_equal(object->id, pthread_self())) {
    // Makes EndOfThread leave the ZulOsThread alone while pthread_exit unwinds.
    object->deletedItself = true;
    // The handler must run after the thread has ended, so with one the join and clean-up move to
    // the timer thread. Without one the pthread is detached and its handles are closed here;
    // ThreadMain's share keeps the object alive during the unwinding.
    if (object->deletedHandler != nullptr) {
      ZulOsTimerCreate(&thread->delete_timer);
      ZulOsTimerSetCallback(&thread->delete_timer, FinishSelfDeletion, thread);
      ZulOsTimerSetTimeout(&thread->delete_timer, 0, 0);
      ZulOsTimerStart(&thread->delete_timer);
      platform::sync::SetEvent(object->finishEvent->get());
    } else {
      pthread_detach(object->id);
      object->joinable = false;
      CloseBothHandles(thread);
    }
    pthread_exit(nullptr);
  }

  if (object->running) {
    // Cancellation is deferred by default: the thread ends at its next cancellation point, and the
    // join below waits for that however long it takes.
    pthread_cancel(object->id);
  } else {
    object->OpenGate(false);  // a thread never started ends at its gate
  }
  object->Join();
  const ZulOsThreadDeletedHandler handler = object->deletedHandler;
  const bool eventClosed = RemoveLocal(thread->finish_event) != nullptr;
  RemoveLocal(thread->handle);
  thread->handle = 0;
  thread->finish_event = 0;
  // Nothing touches the ZulOsThread after this call, so the handler may reuse or free it.
  if (handler != nullptr) handler(thread);
  return eventClosed ? ZUL_SUCCESS : ZUL_FAILURE;
}

std::int32_t ZulOsThreadTerminate(ZulOsThread* thread) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  const auto object = Thread(thread);
  if (object == nullptr) return ZUL_FAILURE;
  if (tCurrentThread == thread && pthread_equal(object->id, pthread_self())) {
    State(thread).store(ZUL_THREAD_TERMINATED);
    platform::sync::SetEvent(object->finishEvent->get());
    pthread_exit(nullptr);
  }
  const std::uint32_t state = State(thread).load();
  if (state == ZUL_THREAD_TERMINATED || state == ZUL_THREAD_FINISHED) return ZUL_SUCCESS;
  // Stored before the cancel, so the exchange in EndOfThread finds no running state and leaves
  // this one in place.
  State(thread).store(ZUL_THREAD_TERMINATED);
  if (object->running) {
    if (pthread_cancel(object->id) != 0) return ZUL_FAILURE;
  } else {
    object->OpenGate(false);
  }
  // Needed for a thread that leaves at its gate, since it has no EndOfThread to signal for it.
  // There is no join here; a cancelled thread may still be unwinding on return.
  platform::sync::SetEvent(object->finishEvent->get());
  return ZUL_SUCCESS;
}

// A running thread cannot be stopped from outside on this platform; only a thread that was
// created and not yet started counts as suspended.
std::int32_t ZulOsThreadSuspend(ZulOsThread* thread) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  if (thread->handle == 0) return ZUL_FAILURE;
  const std::uint32_t state = State(thread).load();
  if (state == ZUL_THREAD_CREATED) return ZUL_SUCCESS;
  return state == ZUL_THREAD_RUNNING ? ZUL_NOT_SUPPORTED : ZUL_FAILURE;
}

std::int32_t ZulOsThreadResume(ZulOsThread* thread) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  const auto object = Thread(thread);
  // Unlike ZulOsThreadStart, this refuses to restart a finished or terminated thread.
  if (object == nullptr || State(thread).load() != ZUL_THREAD_CREATED) return ZUL_FAILURE;
  State(thread).store(ZUL_THREAD_RUNNING);
  object->OpenGate(true);
  return ZUL_SUCCESS;
}

// Ordinary Linux threads share one scheduling priority; the value is kept and read back.
std::int32_t ZulOsThreadSetPriority(ZulOsThread* thread, std::int32_t priority) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  if (thread->handle == 0) return ZUL_FAILURE;
  thread->priority = priority;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsThreadGetPriority(ZulOsThread* thread, std::int32_t* priority) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  if (priority == nullptr) return ZUL_BAD_ARGUMENT;
  if (thread->handle == 0) return ZUL_FAILURE;
  *priority = thread->priority;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsThreadGetCurrent(ZulOsThread** thread) {
  if (thread == nullptr) return ZUL_BAD_ARGUMENT;
  *thread = tCurrentThread;
  // A thread from outside this layer, such as the main thread, gets null and ZUL_FAILURE.
  return tCurrentThread != nullptr ? ZUL_SUCCESS : ZUL_FAILURE;
}

std::int32_t ZulOsThreadGetName(ZulOsThread* thread, char* buffer, std::uint32_t size) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  if (buffer == nullptr || size == 0) return ZUL_BAD_ARGUMENT;
  // The length is bounded by the field, so a name that fills it without a zero is handled. For six
  // characters and size 4, 6 is not below 3, so three are copied and buffer[3] takes the zero.
  const std::size_t length = strnlen(thread->name, sizeof thread->name);
  const std::size_t copied = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, thread->name, copied);
  buffer[copied] = '\0';
  return ZUL_SUCCESS;
}

std::int32_t ZulOsThreadRegisterDeletedHandler(ZulOsThread* thread, ZulOsThreadDeletedHandler handler) {
  if (thread == nullptr) return ZUL_NO_OBJECT;
  const auto object = Thread(thread);
  if (object == nullptr) return ZUL_FAILURE;
  // Read at deletion, so it must be registered before that; null removes it. The caller's struct
  // only records whether one is set.
  object->deletedHandler = handler;
  thread->deleted_handler = handler != nullptr ? 1 : 0;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsThreadRelinquish() {
  sched_yield();
  return ZUL_SUCCESS;
}
