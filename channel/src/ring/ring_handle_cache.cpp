/*
 * Keeps the lock and event handles of each ring open between operations, so that they are not
 * opened by name every time. Entries are keyed by the ring's address but trusted only while the
 * names stored in the ring still match. Callers receive shared ownership, so handles in use stay
 * open even after their entry is forgotten or replaced.
 */
#include "ring/ring_handle_cache.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "util/process_lifetime.h"

namespace kalvex::ring {
namespace {

constexpr std::size_t kNameField = sizeof(xrbufmng_type::semaname);

// A name may fill its field without a terminator, so the length is bounded by the field.
std::string NameOf(const char (&field)[kNameField]) { return std::string(field, strnlen(field, kNameField)); }

// Every ring operation looks here, from every thread: lookups share the lock.
struct Cache {
  std::shared_mutex lock;
  std::unordered_map<const xrbufmng_type*, std::shared_ptr<RingHandles>> entries;
};

Cache& TheCache() {
  static Cache* cache = kalvex::KeptForProcess(new Cache);  // library threads may use it while the process ends
  return *cache;
}

}  // namespace

RingHandles::RingHandles(std::string lockName, std::string eventName)
    : lockName_(std::move(lockName)), eventName_(std::move(eventName)) {
  lock_ = platform::ipc::CreateMutex(false, lockName_);
  event_ = platform::ipc::CreateEvent(false, false, eventName_);
}

RingHandles::~RingHandles() {
  if (lock_ != nullptr) platform::CloseHandle(lock_);
  if (event_ != nullptr) platform::CloseHandle(event_);
}

// Lengths are compared first, so "ring1" does not pass for "ring12". A mismatch means the address
// now holds a different ring.
bool RingHandles::Names(const xrbufmng_type* ring) const {
  return strnlen(ring->semaname, kNameField) == lockName_.size() &&
         std::memcmp(ring->semaname, lockName_.data(), lockName_.size()) == 0 &&
         strnlen(ring->eventname, kNameField) == eventName_.size() &&
         std::memcmp(ring->eventname, eventName_.data(), eventName_.size()) == 0;
}

std::shared_ptr<RingHandles> FindOrOpenRingHandles(const xrbufmng_type* ring) {
  Cache& cache = TheCache();
  {
    std::shared_lock shared(cache.lock);
    const auto found = cache.entries.find(ring);
    if (found != cache.entries.end() && found->second->Names(ring)) return found->second;
  }
  std::lock_guard guard(cache.lock);
  auto& entry = cache.entries[ring];
  // Checked again under the exclusive lock, since another thread may have opened the handles after
  // the shared lock was released.
  if (entry == nullptr || !entry->Names(ring)) {
    entry = std::make_shared<RingHandles>(NameOf(ring->semaname), NameOf(ring->eventname));
  }
  return entry;
}

void ForgetRingHandles(const xrbufmng_type* ring) {
  // Declared before the guard, so it is destroyed after the guard has released the lock.
  std::shared_ptr<RingHandles> forgotten;  // closed outside the cache's lock
  Cache& cache = TheCache();
  std::lock_guard guard(cache.lock);
  const auto found = cache.entries.find(ring);
  if (found == cache.entries.end()) return;
  forgotten = std::move(found->second);
  cache.entries.erase(found);
}

void ForgetAllRingHandles() {
  std::unordered_map<const xrbufmng_type*, std::shared_ptr<RingHandles>> forgotten;
  Cache& cache = TheCache();
  {
    std::lock_guard guard(cache.lock);
    // The swap empties the cache quickly; the handles are released when the function returns, with
    // the lock already free.
    forgotten.swap(cache.entries);
  }
}

}  // namespace kalvex::ring
