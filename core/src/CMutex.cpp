/*
 * Wraps a platform mutex handle and reports its waits as HRESULTs. The constructor creates or
 * opens the mutex and the destructor closes it; if no handle was obtained, Lock() and Unlock()
 * return E_FAIL.
 */
#include "Mendrake/CMutex.h"

#include "platform/error/hresult.h"
#include "platform/error/last_error.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/sync/wait.h"

namespace {

HANDLE MakeMutex(bool initialOwner, const char* name, bool create) {
  if (!create) {
    // An unnamed mutex cannot be opened, so this yields null.
    return name == nullptr ? nullptr : platform::ipc::OpenMutex(name);
  }
  return name == nullptr ? platform::sync::CreateMutex(initialOwner) : platform::ipc::CreateMutex(initialOwner, name);
}

}  // namespace

CMutex::CMutex(bool initialOwner, const char* name, bool create, SECURITY_ATTRIBUTES* /*security*/)
    : m_hMutex(MakeMutex(initialOwner, name, create)) {}

CMutex::~CMutex() {
  if (m_hMutex != nullptr) {
    platform::CloseHandle(m_hMutex);
  }
}

HRESULT CMutex::Lock(DWORD milliseconds) {
  if (m_hMutex == nullptr) {
    return E_FAIL;
  }
  switch (platform::sync::WaitForSingleObject(m_hMutex, milliseconds)) {
    case WAIT_OBJECT_0:
      return S_OK;
    case WAIT_TIMEOUT:
      return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
    // The caller owns the mutex here although the result is a failure code (0x80070080), so it
    // must still call Unlock().
    case WAIT_ABANDONED:
      return HRESULT_FROM_WIN32(WAIT_ABANDONED);
    default:
      return HRESULT_FROM_WIN32(platform::error::GetLastError());
  }
}

HRESULT CMutex::Unlock() {
  if (m_hMutex == nullptr) {
    return E_FAIL;
  }
  return platform::sync::ReleaseMutex(m_hMutex) ? S_OK : HRESULT_FROM_WIN32(platform::error::GetLastError());
}
