// A recursive mutex, unnamed or named across processes, with HRESULT results.
#pragma once

#include "Mendrake/Mendrake_export.h"
#include "platform/types.h"

class MENDRAKE_EXPORT CMutex {
 public:
  // With `create`: creates the mutex, or joins the named one that exists. Without it: opens the
  // existing named mutex (the first argument is then the handle-inheritance flag, unused here).
  // The handle is null when that fails; Lock and Unlock then report E_FAIL.
  explicit CMutex(bool initialOwner = false, const char* name = nullptr, bool create = true,
                  SECURITY_ATTRIBUTES* security = nullptr);
  // Two objects must never close one handle, so a mutex object is not copied.
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;
  virtual ~CMutex();

  // 0 acquired; 0x80070102 timed out; 0x80070080 abandoned by its last owner (the caller owns
  // it all the same); else the HRESULT of the wait's error.
  HRESULT Lock(DWORD milliseconds);
  HRESULT Unlock();

 private:
  HANDLE m_hMutex;
};
