// The library's own process-wide state: the firmware dispatcher and the mode it was started in.
#pragma once

#include <mutex>

#include "Varnholt/Varnholt.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

class CFirmwareDispatch;

namespace module_state {

// Held by whoever creates, reads or deletes the dispatcher pointer.
std::recursive_mutex& DispatcherLock();
// Null until a Varnlet call or the update thread creates one.
CFirmwareDispatch*& Dispatcher();
ApplicationMode Mode();
void SetMode(ApplicationMode mode);
// Deletes the dispatcher (its destructor drains and stops the worker) and clears the pointer.
void DeleteDispatcher();
// The dispatcher, created in mode 0 when there is none.
CFirmwareDispatch* EnsureDispatcher();

}  // namespace module_state
}  // namespace Korvo::Ostrand::Interfaces::Varnholt
