// A lock that the processes of the library share under a name: "ss_sema" over the session
// tables and "ZulOsMem" over the pool. A process may be killed while it holds one; the lock then
// passes to the next process that waits for it instead of holding every later caller forever.
#pragma once

#include "platform/types.h"

namespace kalvex {

class NamedProcessLock {
 public:
  NamedProcessLock() = default;
  NamedProcessLock(const NamedProcessLock&) = delete;
  NamedProcessLock& operator=(const NamedProcessLock&) = delete;
  ~NamedProcessLock() { Close(); }

  bool Open(const char* name);  // creates the lock or opens the existing one
  void Close();
  bool IsOpen() const { return mutex_ != nullptr; }

  // Waits without limit; false only when the lock cannot be used at all.
  bool Acquire();
  void Release();

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace kalvex
