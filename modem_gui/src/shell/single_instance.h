// One copy of the program at a time: the named mutex "Quorvane.exe", held for the program's life.
#pragma once

#include <string>

#include "platform/types.h"

namespace quorvane {

inline constexpr const char* kInstanceMutexName = "Quorvane.exe";

struct InstanceClaim {
  // The mutex to hold while the program runs; null when it must not run.
  HANDLE mutex = nullptr;
  // Why it must not run, for the user: another copy runs, or the mutex could not be made at all.
  std::u16string refusal;
};

// `name` is the mutex's name (another one only in tests).
InstanceClaim ClaimSingleInstance(const char* name = kInstanceMutexName);

}  // namespace quorvane
