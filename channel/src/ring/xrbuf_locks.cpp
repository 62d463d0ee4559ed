// The named lock and event of a ring. The lock is a named mutex rather than a counting
// semaphore: a process killed while it holds the lock passes it to the next waiter, which takes
// back a record the dead process left unfinished, instead of holding up every later caller of
// the ring for ever. The creating process keeps its handles in the ring record; every process,
// the creator too, works through handles it opened by name the first time it used the ring
// (ring_handle_cache), until the ring is deleted or the library goes.
#include <cstring>

#include "platform/ipc/named_objects.h"
#include "platform/sync/wait.h"
#include "ring/ring_handle_cache.h"
#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "segment/shared_access.h"
#include "util/assertion.h"
#include "zul/handle_object.h"
#include "zul/zul.h"

namespace {

using kalvex::ring::HeldRingLock;
using kalvex::ring::RingHandles;

constexpr std::size_t kMaxLockName = 25;
constexpr std::uint32_t kEventFlags = ZUL_OS_EVENT_AUTO_RESET | ZUL_OS_EVENT_TIMEOUT_SUPPORT;

bool IsOwner(const xrbufmng_type* ring) { return kalvex::LoadShared(ring->owner_id) == kalvex_client_bit(); }

void CopyName(char* target, const char* name) {
  std::memset(target, 0, 28);
  std::strncpy(target, name, kMaxLockName);
}

// A ring operation holds the lock for a few hundred instructions: a short spin of attempts that
// never enter the kernel usually gets it, where sleeping costs two context switches.
constexpr int kSpinAttempts = 64;

DWORD SpinThenWait(HANDLE lock) {
  for (int attempt = 0; attempt < kSpinAttempts; ++attempt) {
    const DWORD result = platform::sync::WaitForMultipleObjects(1, &lock, false, 0);
    if (result != WAIT_TIMEOUT) return result;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return platform::sync::WaitForSingleObject(lock, INFINITE);
}

// Abandoned: the holder died inside a ring operation, and the ring is as it left it.
bool Acquire(xrbufmng_type* ring, HANDLE lock) {
  const DWORD result = SpinThenWait(lock);
  if (result == WAIT_ABANDONED) xrbufmng_take_back_unfinished(ring);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

// A failure to open a ring's objects by name stops the library, as it always has.
std::shared_ptr<RingHandles> Handles(const xrbufmng_type* ring) {
  auto handles = kalvex::ring::FindOrOpenRingHandles(ring);
  if (handles == nullptr || handles->lock() == nullptr) {
    kalvex::AssertionStop("(ZulOsSemCreate(wait_sema,xrbuf->semaname, 1, 0)==ZUL_SUCCESS)");
  }
  if (handles->event() == nullptr) {
    kalvex::AssertionStop(
        "(ZulOsEventCreate(&copy_event,xrbuf->eventname, ZUL_OS_EVENT_AUTO_RESET|ZUL_OS_EVENT_TIMEOUT_SUPPORT)"
        "==ZUL_SUCCESS)");
  }
  return handles;
}

}  // namespace

int xrbufmng_init_locks(xrbufmng_type* ring, const char* semaName, const char* eventName) {
  CopyName(ring->semaname, semaName);
  CopyName(ring->eventname, eventName);
  HANDLE lock = platform::ipc::CreateMutex(false, ring->semaname);
  if (lock == nullptr) return 0;
  ring->sema.handle = kalvex::zul::AddLocal(std::make_shared<kalvex::zul::HandleObject>(lock));
  if (ZulOsEventCreate(&ring->event, ring->eventname, kEventFlags) != ZUL_SUCCESS) {
    kalvex::zul::RemoveLocal(ring->sema.handle);
    ring->sema.handle = 0;
    return 0;
  }
  kalvex::StoreShared(ring->owner_id, kalvex_client_bit());
  return 1;
}

int xrbufmng_delete_locks(xrbufmng_type* ring) {
  if (!IsOwner(ring)) return 0;
  ZulOsSem* lock = obtain_xrbuf_sema(ring);
  kalvex::StoreShared(ring->buf_offset, 0);
  release_xrbuf_sema(ring, lock);
  ZulOsEventDelete(&ring->event);
  kalvex::zul::RemoveLocal(ring->sema.handle);
  ring->sema.handle = 0;
  kalvex::ring::ForgetRingHandles(ring);
  return 1;
}

int xrbufmng_retire(xrbufmng_type* ring) {
  if (kalvex::LoadShared(ring->buf_offset) == 0) return 0;
  if (IsOwner(ring)) return xrbufmng_delete_locks(ring);
  // The creator's handles are not ours to close; its named lock still keeps out a reader or a
  // writer that is at the ring right now, and after it they find the ring deleted.
  ZulOsSem* lock = obtain_xrbuf_sema(ring);
  if (lock == nullptr) return 0;
  kalvex::StoreShared(ring->buf_offset, 0);
  release_xrbuf_sema(ring, lock);
  kalvex::ring::ForgetRingHandles(ring);
  return 1;
}

// The owner is handed its record's `sema`, any other process a record of its own that keeps the
// handles open until the release.
ZulOsSem* obtain_xrbuf_sema(xrbufmng_type* ring) {
  std::shared_ptr<RingHandles> handles = Handles(ring);
  if (!Acquire(ring, handles->lock())) return nullptr;
  if (kalvex::LoadShared(ring->buf_offset) == 0) {
    platform::sync::ReleaseMutex(handles->lock());
    kalvex::ring::ForgetRingHandles(ring);  // deleted: nothing left to wait for
    return nullptr;
  }
  if (IsOwner(ring)) return &ring->sema;  // the cache keeps the owner's handles open meanwhile
  auto* held = new HeldRingLock;
  held->handles = std::move(handles);
  return held;
}

void release_xrbuf_sema(xrbufmng_type* ring, ZulOsSem* lock) {
  if (lock == nullptr) return;
  if (lock == &ring->sema) {
    platform::sync::ReleaseMutex(Handles(ring)->lock());
    return;
  }
  const std::unique_ptr<HeldRingLock> held(static_cast<HeldRingLock*>(lock));
  platform::sync::ReleaseMutex(held->handles->lock());
}

void set_xrbuf_revent(xrbufmng_type* ring) { platform::sync::SetEvent(Handles(ring)->event()); }

int wait_xrbuf_revent(xrbufmng_type* ring, std::uint32_t milliseconds) {
  const auto handles = Handles(ring);  // open for the whole wait
  return platform::sync::WaitForSingleObject(handles->event(), milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

void xrbufmng_close_cached_locks() { kalvex::ring::ForgetAllRingHandles(); }
