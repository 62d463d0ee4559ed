/*
 * Keeps one process-wide set of timings, copied in and out under a lock so that a reader never
 * gets a half-written set.
 */
#include "MbnDevice/DeviceLibraryTimings.h"

#include <mutex>

namespace Korvo::Ostrand {
namespace {

std::mutex g_lock;
DeviceLibraryTimings g_timings;

}  // namespace

DeviceLibraryTimings GetDeviceLibraryTimings() {
  std::lock_guard lock(g_lock);
  return g_timings;
}

void SetDeviceLibraryTimings(const DeviceLibraryTimings& timings) {
  std::lock_guard lock(g_lock);
  g_timings = timings;
}

}  // namespace Korvo::Ostrand
