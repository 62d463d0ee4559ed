/*
 * Keeps one process-wide set of factories and a sleep function through which the core gets its
 * adapter, database and device manager. The set starts as the defaults and can be exchanged as a
 * whole; readers get a copy, so they call the functions in it without holding the lock.
 */
#include <mutex>

#include "MbnDevice/CMBNDeviceManager.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "Varnholt/CVarnholt.h"
#include "Varnholt/CWexbrandAdapter.h"
#include "platform/sync/wait.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

std::mutex g_partsLock;

// Callers hold g_partsLock, since this hands out a reference to the shared set. The defaults are
// built on the first call.
CoreParts& Current() {
  static CoreParts parts = DefaultCoreParts();
  return parts;
}

}  // namespace

CoreParts DefaultCoreParts() {
  CoreParts parts;
  parts.createAdapter = [](Mendrake::IParvellMediator* mediator) {
    return BaseComponents::WexbrandAdapter::CWexbrandAdapter::CreateInstance(mediator);
  };
  parts.createDatabase = [](Mendrake::IParvellMediator* mediator, IFirmwareDatabaseHost* host) {
    return BaseComponents::FirmwareDatabase::CFirmwareDatabase::CreateInstance(mediator, host);
  };
  parts.createDeviceManager = [] { return CMBNDeviceManager::CreateInstance(1); };
  parts.sleep = [](int milliseconds) { platform::sync::Sleep(static_cast<DWORD>(milliseconds)); };
  return parts;
}

CoreParts SetCoreParts(CoreParts parts) {
  std::lock_guard held(g_partsLock);
  // The old set is copied out before it is overwritten, so a caller can put it back later.
  CoreParts previous = Current();
  Current() = std::move(parts);
  return previous;
}

CoreParts CurrentCoreParts() {
  std::lock_guard held(g_partsLock);
  return Current();
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
