// State that the library keeps for the rest of the process, on purpose: threads of the library
// and static destructors of other modules may still reach it while the process ends, and after
// the library is unloaded it stays behind, as heap memory does when a DLL is freed. The leak
// checker is told so, since it can no longer see the pointer once the library's data is unmapped.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KALVEX_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KALVEX_LEAK_CHECKED 1
#endif

#if defined(KALVEX_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace kalvex {

template <typename T>
T* KeptForProcess(T* object) {
#if defined(KALVEX_LEAK_CHECKED)
  __lsan_ignore_object(object);
#endif
  return object;
}

}  // namespace kalvex
