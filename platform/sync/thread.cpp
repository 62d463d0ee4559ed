/*
 * Runs threads detached and reports their end through a shared ThreadRecord. CreateThread hands a
 * heap StartBlock to RunThread, which publishes its kernel thread id, runs the start routine,
 * stores the result and wakes the waiters. The handle only reads the record, so closing it neither
 * stops nor joins the thread.
 */
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "platform/error/last_error.h"
#include "platform/sync/futex.h"
#include "platform/sync/thread_object.h"
#include "platform/sync/wait.h"

namespace platform::sync {
namespace {

struct StartBlock {
  std::shared_ptr<ThreadRecord> record;
  ThreadStart start;
  void* parameter;
};

void* RunThread(void* argument) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
  ThreadRecord& record = *block->record;
  record.threadId.store(GetCurrentThreadId());
  futex::WakeAll(record.threadId, false);

  record.exitCode = block->start(block->parameter);
  // Set after exitCode, so a reader that sees 1 finds the code complete, and before the wake-up,
  // so a woken waiter sees the end.
  record.finished.store(1);
  SignalWake(record.wake, false);
  return nullptr;  // `block` drops the thread's share of the record only after the wake-up
}

void AwaitThreadId(std::atomic<std::uint32_t>& threadId) {
  // The id is 0 until the new thread stores it. The loop checks again after each wake-up, since a
  // futex sleep may end without a change.
  while (threadId.load() == 0) {
    const futex::Watch watch{&threadId, 0, false};
    futex::Sleep(std::span(&watch, 1), Deadline::Never());
  }
}

}  // namespace

ThreadObject::ThreadObject(std::shared_ptr<ThreadRecord> record)
    : Waitable(record->wake, false, nullptr), record_(std::move(record)) {}

// Takes nothing away, so a finished thread satisfies every later wait too.
Acquire ThreadObject::TryAcquire() {
  return record_->finished.load() != 0 ? Acquire::Acquired : Acquire::NotSignalled;
}

DWORD ThreadObject::ExitCode() const {
  return record_->finished.load() != 0 ? record_->exitCode : STILL_ACTIVE;
}

HANDLE CreateThread(ThreadStart start, void* parameter, DWORD* threadId) {
  if (start == nullptr) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto record = std::make_shared<ThreadRecord>();
  auto handle = std::make_unique<ThreadObject>(record);
  auto block = std::make_unique<StartBlock>(StartBlock{record, start, parameter});

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // `block` keeps ownership until creation has succeeded, so a failure frees it on return.
  const int rc = pthread_create(&thread, &attributes, RunThread, block.get());
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    error::SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : error::FromErrno(rc));
    return nullptr;
  }
  block.release();  // the thread owns it now
  if (threadId != nullptr) {
    AwaitThreadId(record->threadId);
    *threadId = record->threadId.load();
  }
  return handle.release();
}

bool GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  // The cast yields null both for a null handle and for an object of another kind.
  auto* object = dynamic_cast<ThreadObject*>(thread);
  if (object == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (exitCode == nullptr) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *exitCode = object->ExitCode();
  return true;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

}  // namespace platform::sync
