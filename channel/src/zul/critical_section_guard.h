// Holds a Zul critical section for a scope, so every path out of it leaves the section, a
// thrown failure included.
#pragma once

#include "zul/zul.h"

class ZulCriticalSectionGuard {
 public:
  explicit ZulCriticalSectionGuard(ZulOsCriticalSection* section) : section_(section) {
    ZulOsCriticalSectionEnter(section_);
  }
  ~ZulCriticalSectionGuard() { ZulOsCriticalSectionLeave(section_); }
  ZulCriticalSectionGuard(const ZulCriticalSectionGuard&) = delete;
  ZulCriticalSectionGuard& operator=(const ZulCriticalSectionGuard&) = delete;

 private:
  ZulOsCriticalSection* section_;
};
