// How the family's calls end, as Win32 callers see it: TRUE or FALSE with the last error set.
#pragma once

#include "platform/error/last_error.h"
#include "platform/types.h"

namespace platform::serial {

inline bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

inline bool Succeed() {
  error::SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace platform::serial
