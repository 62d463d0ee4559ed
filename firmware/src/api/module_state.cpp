/*
 * Keeps the one dispatcher pointer and its start mode for the whole process. Creation and deletion
 * take the same lock, and Dispatcher() hands out a reference to the pointer itself, so a caller
 * must hold that lock while using it.
 */
#include "api/module_state.h"

#include <atomic>

#include "Varnholt/CFirmwareDispatch.h"

namespace Korvo::Ostrand::Interfaces::Varnholt::module_state {
namespace {

std::atomic<int> g_mode{AppModeFrontEnd};
CFirmwareDispatch* g_dispatcher = nullptr;

}  // namespace

std::recursive_mutex& DispatcherLock() {
  static std::recursive_mutex lock;
  return lock;
}

CFirmwareDispatch*& Dispatcher() { return g_dispatcher; }

// Folds every stored value but 0 into 1: a stored 7 reads as AppModeCommandLine.
ApplicationMode Mode() { return g_mode.load() == AppModeFrontEnd ? AppModeFrontEnd : AppModeCommandLine; }

void SetMode(ApplicationMode mode) { g_mode.store(static_cast<int>(mode)); }

void DeleteDispatcher() {
  CFirmwareDispatch* dispatcher = nullptr;
  {
    std::lock_guard held(DispatcherLock());
    dispatcher = g_dispatcher;
    g_dispatcher = nullptr;
  }
  // Outside the lock: the draining worker may still ask for the dispatcher.
  delete dispatcher;
}

CFirmwareDispatch* EnsureDispatcher() {
  std::lock_guard held(DispatcherLock());
  if (g_dispatcher == nullptr) {
    SetMode(AppModeFrontEnd);
    g_dispatcher = new CFirmwareDispatch();
  }
  return g_dispatcher;
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt::module_state
