/*
 * Deletes the object through KernelObject's virtual destructor, so the derived kind's own cleanup
 * runs.
 */
#include "platform/kernel_object.h"

#include "platform/error/last_error.h"

namespace platform {

bool CloseHandle(HANDLE handle) {
  if (handle == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  delete handle;
  return true;
}

}  // namespace platform
