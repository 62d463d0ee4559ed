/*
 * Keeps the process-wide state in one function-local static and gives the rest of the library
 * short, locked access to it. Objects and events are handed out as copies, so a caller can wait or
 * call the platform without holding the lock. The request code resets an event, makes its call and
 * waits, while handlers set the same event by its id.
 */
#include "mbim/src/library_state.h"

#include "platform/sync/wait.h"

namespace tarnwell {

bool StartsSignalled(EventId id) {
  return id == kOnSignalStateChange || id == kOnEmergencyModeChange || id == kOnPreferredProvidersChange ||
         id == kOnConnectStateChange;
}

LibraryState::LibraryState() { RestoreDefaults(); }

// Takes no lock itself, because ResetLibraryStateForTests already holds it here and std::mutex is
// not recursive. The sink pointer is only cleared, so its owner must delete the sink first.
void LibraryState::RestoreDefaults() {
  initialized = false;
  interfaceManager.reset();
  connectionManager.reset();
  profileManager.reset();
  servicesManager.reset();
  deviceServicesSupported = false;
  interfaceManagerAdvised = false;
  interfaceManagerCookie = 0;
  sink = nullptr;
  eventCallback = nullptr;
  eventMask = 0;
  interfaceConnected = false;
  currentInterfaceId.clear();
  interfaceAdvice.clear();
  objects = CachedObjects{};
  for (auto& event : events) event.reset();
  stores = Stores{};
  // Milliseconds, indexed by WaitKind: a scan, kind 2, may take 300000, which is five minutes.
  const ULONG initial[kWaitKindCount] = {60000, 120000, 300000, 30000, 30000, 30000};
  for (std::size_t kind = 0; kind < kWaitKindCount; ++kind) timeouts[kind] = initial[kind];
  lastError = 0;
  debugLevel = 2;
  commandSessions = {};
  dataSessions = {};
  qcMax = 0;
  transactionId = 1;
  smsRequestId = 0;
}

LibraryState& State() {
  // Made before the platform's modem and the at-exit shutdown are registered, so it goes
  // after both: no handler runs once it is destroyed.
  static LibraryState state;
  return state;
}

CachedObjects Objects() {
  LibraryState& state = State();
  std::lock_guard guard(state.lock);
  return state.objects;
}

EventRef Event(EventId id) {
  LibraryState& state = State();
  std::lock_guard guard(state.lock);
  return state.events[id];
}

// The reset has to come before the platform call; done afterwards, it could wipe out a completion
// that had already arrived.
EventRef ResetBeforeCall(EventId id) {
  EventRef event = Event(id);
  if (event) platform::sync::ResetEvent(event.get());
  return event;
}

void SignalEvent(EventId id) {
  if (EventRef event = Event(id)) platform::sync::SetEvent(event.get());
}

void SetLastMbimError(HRESULT code) { State().lastError = code; }

}  // namespace tarnwell
