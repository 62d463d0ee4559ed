#include "segment/process_lock.h"

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

namespace kalvex {

bool NamedProcessLock::Open(const char* name) {
  if (mutex_ == nullptr) mutex_ = platform::ipc::CreateMutex(false, name);
  return mutex_ != nullptr;
}

void NamedProcessLock::Close() {
  if (mutex_ != nullptr) platform::CloseHandle(mutex_);
  mutex_ = nullptr;
}

bool NamedProcessLock::Acquire() {
  if (mutex_ == nullptr) return false;
  // Abandoned: its holder died; the records it guards are as that process left them.
  const DWORD result = platform::sync::WaitForSingleObject(mutex_, INFINITE);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void NamedProcessLock::Release() {
  if (mutex_ != nullptr) platform::sync::ReleaseMutex(mutex_);
}

}  // namespace kalvex
