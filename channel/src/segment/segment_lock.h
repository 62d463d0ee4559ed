// Holds "ss_sema", the lock over the session tables, for a scope.
#pragma once

#include "segment/kalvex_common.h"

namespace kalvex {

class SegmentLock {
 public:
  SegmentLock() { kalvex_segment_lock(); }
  ~SegmentLock() { kalvex_segment_unlock(); }
  SegmentLock(const SegmentLock&) = delete;
  SegmentLock& operator=(const SegmentLock&) = delete;
};

}  // namespace kalvex
