// A process's handles of the rings it uses, opened by name once per ring instead of once per
// operation (the creator's own handles in the ring record are process-local table entries, no
// quicker to reach). An entry is found by the ring record's address and holds only while the
// record still names the same lock and event; a ring deleted and made again under other names
// at that address gets a new entry.
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"
#include "segment/shared_layout.h"

namespace kalvex::ring {

class RingHandles {
 public:
  RingHandles(std::string lockName, std::string eventName);
  ~RingHandles();
  RingHandles(const RingHandles&) = delete;
  RingHandles& operator=(const RingHandles&) = delete;

  bool Names(const xrbufmng_type* ring) const;
  HANDLE lock() const { return lock_; }    // null: the named mutex could not be opened
  HANDLE event() const { return event_; }  // null: the named event could not be opened

 private:
  std::string lockName_;
  std::string eventName_;
  HANDLE lock_ = nullptr;
  HANDLE event_ = nullptr;
};

// What obtain_xrbuf_sema hands a process that does not own the ring: it keeps the handles open
// until the lock is released, even if the ring is forgotten meanwhile.
struct HeldRingLock : ZulOsSem {
  std::shared_ptr<RingHandles> handles;
};

std::shared_ptr<RingHandles> FindOrOpenRingHandles(const xrbufmng_type* ring);
// Handles still in use (a lock held, a wait under way) close when their last user lets go.
void ForgetRingHandles(const xrbufmng_type* ring);
void ForgetAllRingHandles();

}  // namespace kalvex::ring
