// The Qev interrupt-style services and the object size queries.
#include <mutex>

#include "platform/error/last_error.h"
#include "zul/zul.h"

namespace {

// The process-wide "interrupt" lock; recursive, as the critical section it stands for.
std::recursive_mutex& GlobalIrqLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

// Blocks while another thread holds the lock. The 1 is the state to hand to QevOsIrqGlobalEnable,
// which unlocks only for a nonzero value; nested calls on one thread each need their own enable.
std::uint32_t QevOsIrqGlobalDisable() {
  GlobalIrqLock().lock();
  return 1;
}

// Must run on the thread that called QevOsIrqGlobalDisable, since a recursive mutex may be
// unlocked only by its owner.
void QevOsIrqGlobalEnable(std::uint32_t state) {
  if (state != 0) GlobalIrqLock().unlock();
}

void QevOsIrqGetLastDisableRoutine() {}
void QevOsIrqGetLastEnableRoutine() {}
std::int32_t QevOsIrqLisrCreate() { return ZUL_NOT_SUPPORTED; }
std::int32_t QevOsIrqLisrDelete() { return ZUL_NOT_SUPPORTED; }
std::int32_t QevOsIrqLisrMask() { return ZUL_NOT_SUPPORTED; }
std::int32_t QevOsIrqLisrUnmask() { return ZUL_NOT_SUPPORTED; }
std::int32_t QevOsIrqBottomHalfCreate() { return ZUL_NOT_SUPPORTED; }
std::int32_t QevOsIrqBottomHalfDelete() { return ZUL_NOT_SUPPORTED; }
std::int32_t QevOsIrqBottomHalfActivate() { return ZUL_NOT_SUPPORTED; }
std::int32_t QevOsGetCurrentContextInfo() { return ZUL_NOT_SUPPORTED; }
std::int32_t QevOsIsIrqPending() { return 0; }
std::int32_t QevOsIsFiqPending() { return 0; }

std::int32_t QevOsThreadSetLastError(std::uint32_t code) {
  platform::error::SetLastError(code);
  return ZUL_SUCCESS;
}

std::int32_t QevOsThreadGetLastError(std::uint32_t* code) {
  if (code == nullptr) return ZUL_BAD_ARGUMENT;
  *code = platform::error::GetLastError();
  return ZUL_SUCCESS;
}

// These three are fixed numbers rather than sizes of a type; the matching create calls above only
// return ZUL_NOT_SUPPORTED.
std::uint32_t QevOsIrqLisrSize() { return 20; }
std::uint32_t QevOsIrqBottomHalfSize() { return 4; }
std::uint32_t QevOsIrqBottomHalfMinStackSize() { return 512; }

// Callers provide the memory for these objects, and the create functions write through the pointer
// they are given. The sizeof results follow a change of the struct; the queue and pool sizes are
// literals and do not.
std::uint32_t ZulOsThreadSize() { return sizeof(ZulOsThread); }
std::uint32_t ZulOsSemSize() { return sizeof(ZulOsSem); }
std::uint32_t ZulOsCriticalSectionSize() { return sizeof(ZulOsCriticalSection); }
std::uint32_t ZulOsEventSize() { return sizeof(ZulOsEvent); }
std::uint32_t ZulOsEventGroupSize() { return sizeof(ZulOsEventGroup); }
std::uint32_t ZulOsQueueSize() { return 60; }
std::uint32_t ZulOsTimerSize() { return sizeof(ZulOsTimer); }
std::uint32_t ZulOsMemPoolSize() { return 20; }
std::uint32_t ZulOsThreadMinStackSize() { return 512; }
// Sizes pass through without rounding: 1000 gives 1000.
std::uint32_t ZulOsThreadCalculateStackSizeDynamic(std::uint32_t size) { return size; }
std::uint32_t ZulOsThreadAlignStackDynamic(std::uint32_t size) { return size; }
