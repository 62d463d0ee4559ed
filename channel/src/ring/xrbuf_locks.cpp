// The named semaphore and event of a ring. The creating process keeps their handles in the
// ring record; any other process opens them by name for each operation.
#include <cstring>

#include "ring/xrbufmng.h"
#include "segment/kalvex_common.h"
#include "segment/shared_access.h"
#include "util/assertion.h"
#include "zul/zul.h"

namespace {

constexpr std::size_t kMaxLockName = 25;
constexpr std::uint32_t kEventFlags = ZUL_OS_EVENT_AUTO_RESET | ZUL_OS_EVENT_TIMEOUT_SUPPORT;

bool IsOwner(const xrbufmng_type* ring) { return kalvex::LoadShared(ring->owner_id) == kalvex_client_bit(); }

void CopyName(char* target, const char* name) {
  std::memset(target, 0, 28);
  std::strncpy(target, name, kMaxLockName);
}

// The ring's event opened by name in a process that does not own it.
ZulOsEvent OpenForeignEvent(xrbufmng_type* ring) {
  ZulOsEvent copy_event{};
  if (ZulOsEventCreate(&copy_event, ring->eventname, kEventFlags) != ZUL_SUCCESS) {
    kalvex::AssertionStop(
        "(ZulOsEventCreate(&copy_event,xrbuf->eventname, ZUL_OS_EVENT_AUTO_RESET|ZUL_OS_EVENT_TIMEOUT_SUPPORT)"
        "==ZUL_SUCCESS)");
  }
  return copy_event;
}

}  // namespace

int xrbufmng_init_locks(xrbufmng_type* ring, const char* semaName, const char* eventName) {
  CopyName(ring->semaname, semaName);
  CopyName(ring->eventname, eventName);
  if (ZulOsSemCreate(&ring->sema, ring->semaname, 1) != ZUL_SUCCESS) return 0;
  if (ZulOsEventCreate(&ring->event, ring->eventname, kEventFlags) != ZUL_SUCCESS) {
    ZulOsSemDelete(&ring->sema);
    return 0;
  }
  kalvex::StoreShared(ring->owner_id, kalvex_client_bit());
  return 1;
}

int xrbufmng_delete_locks(xrbufmng_type* ring) {
  if (!IsOwner(ring)) return 0;
  ZulOsSemObtain(&ring->sema, ZUL_WAIT_FOREVER, ZUL_WAIT_FOREVER);
  kalvex::StoreShared(ring->buf_offset, 0);
  ZulOsEventDelete(&ring->event);
  ZulOsSemDelete(&ring->sema);
  return 1;
}

int xrbufmng_retire(xrbufmng_type* ring) {
  if (kalvex::LoadShared(ring->buf_offset) == 0) return 0;
  if (IsOwner(ring)) return xrbufmng_delete_locks(ring);
  // The creator's handles are not ours to close; its named lock still keeps out a reader or a
  // writer that is at the ring right now, and after it they find the ring deleted.
  ZulOsSem lock{};
  if (ZulOsSemCreate(&lock, ring->semaname, 1) != ZUL_SUCCESS) return 0;
  ZulOsSemObtain(&lock, ZUL_WAIT_FOREVER, ZUL_WAIT_FOREVER);
  kalvex::StoreShared(ring->buf_offset, 0);
  ZulOsSemRelease(&lock);
  ZulOsSemDelete(&lock);
  return 1;
}

ZulOsSem* obtain_xrbuf_sema(xrbufmng_type* ring) {
  ZulOsSem* lock = &ring->sema;
  if (!IsOwner(ring)) {
    lock = static_cast<ZulOsSem*>(kalvex_shared_malloc(sizeof(ZulOsSem)));
    if (lock == nullptr) return nullptr;
    if (ZulOsSemCreate(lock, ring->semaname, 1) != ZUL_SUCCESS) {
      kalvex::AssertionStop("(ZulOsSemCreate(wait_sema,xrbuf->semaname, 1, 0)==ZUL_SUCCESS)");
    }
  }
  const bool obtained = ZulOsSemObtain(lock, ZUL_WAIT_FOREVER, ZUL_WAIT_FOREVER) == ZUL_SUCCESS;
  if (obtained && kalvex::LoadShared(ring->buf_offset) != 0) return lock;
  if (obtained) ZulOsSemRelease(lock);
  if (lock != &ring->sema) {
    ZulOsSemDelete(lock);
    kalvex_shared_mfree(lock);
  }
  return nullptr;
}

void release_xrbuf_sema(xrbufmng_type* ring, ZulOsSem* lock) {
  if (lock == nullptr) return;
  ZulOsSemRelease(lock);
  if (lock != &ring->sema) {
    ZulOsSemDelete(lock);
    kalvex_shared_mfree(lock);
  }
}

void set_xrbuf_revent(xrbufmng_type* ring) {
  if (IsOwner(ring)) {
    ZulOsEventSet(&ring->event);
    return;
  }
  ZulOsEvent copy_event = OpenForeignEvent(ring);
  ZulOsEventSet(&copy_event);
  ZulOsEventDelete(&copy_event);
}

int wait_xrbuf_revent(xrbufmng_type* ring, std::uint32_t milliseconds) {
  const std::uint32_t upper = milliseconds == ZUL_WAIT_FOREVER ? ZUL_WAIT_FOREVER : milliseconds;
  if (IsOwner(ring)) return ZulOsEventWait(&ring->event, milliseconds, upper) == ZUL_SUCCESS ? 1 : 0;
  ZulOsEvent copy_event = OpenForeignEvent(ring);
  const bool signalled = ZulOsEventWait(&copy_event, milliseconds, upper) == ZUL_SUCCESS;
  ZulOsEventDelete(&copy_event);
  return signalled ? 1 : 0;
}
