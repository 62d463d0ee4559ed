// Start-up of the platform managers, binding to one interface, its undoing, the reaction to
// interface arrival and removal, and shutdown.
#include <cstdlib>

#include "mbim/src/boundary.h"
#include "mbim/src/event_sink.h"
#include "mbim/src/guid_text.h"
#include "mbim/src/log.h"
#include "mbim/src/request.h"
#include "platform/error/last_error.h"
#include "platform/kernel_object.h"
#include "platform/os/version.h"
#include "platform/sync/wait.h"

namespace tarnwell {
namespace {

// Only versions above 6.1 qualify: 6.1 gives false, 6.2 and 10.0 give true.
bool DeviceServicesSupportedByVersion() {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!platform::os::GetVersionEx(&info)) return true;  // the default system is above 6.1
  return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion > 1);
}

// The deleter closes the handle when the last holder lets go, so clearing the table does not close
// it under a waiting export.
EventRef MakeEvent(EventId id) {
  HANDLE handle = platform::sync::CreateEvent(false, StartsSignalled(id));
  if (handle == nullptr) return nullptr;
  return EventRef(handle, [](platform::KernelObject* event) { platform::CloseHandle(event); });
}

// A cookie is only meaningful to the manager that issued it, hence the source kept beside it. A
// manager that is already gone counts as success.
HRESULT UnadviseOne(const Advice& advice) {
  LibraryState& state = State();
  switch (advice.source) {
    case EventSource::kInterfaceManager:
      return state.interfaceManager ? state.interfaceManager->Unadvise(advice.cookie) : S_OK;
    case EventSource::kConnectionManager:
      return state.connectionManager ? state.connectionManager->Unadvise(advice.cookie) : S_OK;
    case EventSource::kDeviceServicesManager:
      return state.servicesManager ? state.servicesManager->Unadvise(advice.cookie) : S_OK;
  }
  return S_OK;
}

// Unadvises the advises of the last bind; the result of the last one (0 when none).
HRESULT UnadviseInterface() {
  std::vector<Advice> advice;
  {
    std::lock_guard guard(State().lock);
    // Taking the list out under the lock lets the calls below run without it, so a handler that
    // needs the lock can finish. It also means a second caller finds an empty list and cannot use
    // a cookie twice.
    advice.swap(State().interfaceAdvice);
  }
  HRESULT last = S_OK;
  // Each advice is tried even after a failure, and a later result replaces an earlier one: a
  // failure followed by S_OK returns S_OK.
  for (const Advice& one : advice) last = UnadviseOne(one);
  return last;
}

template <class Manager, class Events>
HRESULT AdviseOn(const std::shared_ptr<Manager>& manager, EventSource source, Events* sink) {
  DWORD cookie = 0;
  const HRESULT hr = manager->Advise(sink, &cookie);
  if (SUCCEEDED(hr)) {
    std::lock_guard guard(State().lock);
    // Recorded as soon as the advise succeeds, so when a later step of the bind fails,
    // UnadviseInterface still knows what to take back.
    State().interfaceAdvice.push_back(Advice{source, cookie});
  }
  return hr;
}

// Makes six advises on the interface manager, two on the connection manager and, where supported,
// one on the device services manager. It stops at the first failure without undoing the rest: if
// the fourth fails, three stay recorded until the next bind, disconnect or shutdown removes them.
HRESULT AdviseInterfaceEvents(const std::u16string& interfaceId) {
  LibraryState& state = State();
  CMbnSinks* sink = state.sink;
  // A bind that failed half-way left its advises: take them back before advising again, so
  // no handler runs twice per event.
  UnadviseInterface();
  // Set before the first advise, so the sink knows its interface before events for this bind can
  // arrive.
  sink->SetInterfaceId(interfaceId);
  const auto& im = state.interfaceManager;
  HRESULT hr;
  if (FAILED(hr = AdviseOn(im, EventSource::kInterfaceManager, static_cast<mbn::IMbnInterfaceEvents*>(sink)))) return hr;
  if (FAILED(hr = AdviseOn(im, EventSource::kInterfaceManager, static_cast<mbn::IMbnRegistrationEvents*>(sink)))) return hr;
  if (FAILED(hr = AdviseOn(im, EventSource::kInterfaceManager, static_cast<mbn::IMbnSignalEvents*>(sink)))) return hr;
  if (FAILED(hr = AdviseOn(im, EventSource::kInterfaceManager, static_cast<mbn::IMbnRadioEvents*>(sink)))) return hr;
  if (FAILED(hr = AdviseOn(im, EventSource::kInterfaceManager, static_cast<mbn::IMbnSmsEvents*>(sink)))) return hr;
  if (FAILED(hr = AdviseOn(im, EventSource::kInterfaceManager, static_cast<mbn::IMbnVendorSpecificEvents*>(sink)))) {
    return hr;
  }
  const auto& cm = state.connectionManager;
  if (FAILED(hr = AdviseOn(cm, EventSource::kConnectionManager, static_cast<mbn::IMbnConnectionManagerEvents*>(sink)))) {
    return hr;
  }
  if (FAILED(hr = AdviseOn(cm, EventSource::kConnectionManager, static_cast<mbn::IMbnConnectionEvents*>(sink)))) return hr;
  if (state.deviceServicesSupported) {
    std::shared_ptr<mbn::IMbnDeviceServicesContext> context;
    if (FAILED(hr = state.servicesManager->GetDeviceServicesContext(interfaceId, &context))) return hr;
    // Cached before the advise that follows, so the context is in place when device service events
    // begin.
    Cache(&CachedObjects::servicesContext, context);
    if (FAILED(hr = AdviseOn(state.servicesManager, EventSource::kDeviceServicesManager,
                             static_cast<mbn::IMbnDeviceServicesEvents*>(sink)))) {
      return hr;
    }
  }
  return hr;
}

// Collects everything in a local copy without the lock and publishes it only when each call has
// succeeded. A failure therefore leaves the cache and the connected flag as they were.
HRESULT FetchInterfaceObjects(const std::u16string& interfaceId) {
  CachedObjects objects = Objects();
  HRESULT hr = S_OK;
  if (!objects.mbnInterface) {
    hr = State().interfaceManager->GetInterface(interfaceId, &objects.mbnInterface);
    if (FAILED(hr)) return hr;
  }
  if (FAILED(hr = objects.mbnInterface->GetRegistration(&objects.registration))) return hr;
  if (FAILED(hr = objects.mbnInterface->GetRadio(&objects.radio))) return hr;
  if (FAILED(hr = objects.mbnInterface->GetSignal(&objects.signal))) return hr;
  if (FAILED(hr = objects.mbnInterface->GetSms(&objects.sms))) return hr;
  if (FAILED(hr = objects.mbnInterface->GetVendorSpecificOperation(&objects.vendor))) return hr;
  std::lock_guard guard(State().lock);
  LibraryState& state = State();
  // Assigned member by member because `objects` is an older snapshot: writing it back whole would
  // overwrite the connection, device service or services context if a handler had cached a newer
  // one meanwhile.
  state.objects.mbnInterface = objects.mbnInterface;
  state.objects.registration = objects.registration;
  state.objects.radio = objects.radio;
  state.objects.signal = objects.signal;
  state.objects.sms = objects.sms;
  state.objects.vendor = objects.vendor;
  // Cut so that the id and its terminator fit an entry of TARNWELL_TEXT_UNITS; the lookup above
  // used the full text.
  state.currentInterfaceId = interfaceId.substr(0, TARNWELL_TEXT_UNITS - 1);
  // Set under the same lock as the objects, so a thread that sees the flag also finds the objects
  // in place.
  state.interfaceConnected = true;
  return hr;
}

void ShutdownAtExit() { ShutdownMbnManagers(); }

void ReleaseManagers() {
  LibraryState& state = State();
  state.interfaceManager.reset();
  state.connectionManager.reset();
  state.profileManager.reset();
  state.servicesManager.reset();
}

// The flag, not the cookie's value, says whether there is an advice, which makes repeated calls
// harmless. Do not call this with the state lock held: the removal waits for a running arrival
// handler, and that handler takes the lock.
void UnadviseInterfaceManager() {
  LibraryState& state = State();
  if (state.interfaceManagerAdvised && state.interfaceManager) state.interfaceManager->Unadvise(state.interfaceManagerCookie);
  state.interfaceManagerAdvised = false;
}

}  // namespace

// Does its work once and returns S_OK from then on, until a shutdown clears `initialized`. The
// flag is set only after the managers and the interface manager's advice exist. On failure the
// managers are released but the sink stays, which RegisterEvents relies on.
HRESULT InitMbnManagers() {
  LibraryState& state = State();
  if (state.initialized) return S_OK;
  if (state.sink == nullptr) state.sink = new CMbnSinks;
  state.sink->SetArrivalHandler(&OnInterfacePresenceChanged);
  // A shutdown deletes the sink but keeps the callback and mask in the state, so a new sink gets
  // the client's registration back here.
  state.sink->SetClientCallback(state.eventCallback, state.eventMask);
  // Sessions do not carry over a restart of the managers; with both flags cleared, a later arrival
  // reopens none of the old ones.
  for (SessionEntry& entry : state.commandSessions) entry.open = entry.reopen = false;

  // A manager that cannot be made fails this call; the next call tries again rather than use
  // a missing manager.
  HRESULT hr = mbn::CreateInterfaceManager(&state.interfaceManager);
  if (SUCCEEDED(hr)) hr = mbn::CreateConnectionManager(&state.connectionManager);
  if (SUCCEEDED(hr)) hr = mbn::CreateConnectionProfileManager(&state.profileManager);
  if (SUCCEEDED(hr)) {
    state.deviceServicesSupported = DeviceServicesSupportedByVersion();
    if (state.deviceServicesSupported) hr = mbn::CreateDeviceServicesManager(&state.servicesManager);
  }
  if (hr == S_OK) {
    hr = state.interfaceManager->Advise(static_cast<mbn::IMbnInterfaceManagerEvents*>(state.sink),
                                        &state.interfaceManagerCookie);
    state.interfaceManagerAdvised = SUCCEEDED(hr);
    // Paired with the Release in ShutdownMbnManagers.
    if (state.interfaceManagerAdvised) state.sink->AddRef();
  }
  if (FAILED(hr)) {
    // The advice must go first, because removing it needs the interface manager that the next line
    // lets go.
    UnadviseInterfaceManager();
    ReleaseManagers();
    return hr;
  }
  state.initialized = true;
  // Registered after the platform made its modem, so this runs before the modem goes away.
  if (!state.atExitRegistered) state.atExitRegistered = std::atexit(&ShutdownAtExit) == 0;
  return hr;
}

// Works on the remembered id and ignores the interface it is given. DisconnectInterface leaves
// that id in place, which is how an arrival after a removal can bind the same interface again.
void OnInterfacePresenceChanged(const std::shared_ptr<mbn::IMbnInterface>&, BOOL arrived) {
  LibraryState& state = State();
  std::u16string current;
  {
    std::lock_guard guard(state.lock);
    current = state.currentInterfaceId;
  }
  if (arrived) {
    LogMessage(kTrace, true, u"ConnectInterface()\n");
    ConnectInterface(current.c_str());
    LogMessage(kTrace, true, u"Reopen Sessions\n");
    for (std::size_t i = 0; i < kSessionEntries; ++i) {
      std::u16string serviceId;
      {
        // The lock covers just the look at one entry and is released before the session is opened,
        // since it must not be held across platform calls.
        std::lock_guard guard(state.lock);
        if (!state.commandSessions[i].reopen) continue;
        serviceId = state.commandSessions[i].serviceId;
      }
      OpenCommandSession(current.c_str(), serviceId.c_str());
    }
    return;
  }
  LogMessage(kTrace, true, u"Invalidate Open Sessions\n");
  {
    std::lock_guard guard(state.lock);
    for (SessionEntry& entry : state.commandSessions) {
      // Only `open` is cleared. `reopen` stays set, and the arrival branch above uses it to find
      // the sessions to restore.
      if (entry.reopen) entry.open = false;
    }
  }
  LogMessage(kTrace, true, u"DisconnectInterface()\n");
  DisconnectInterface(nullptr);
}

// Takes things down in the reverse direction of a bind: arrival events, sessions, the interface's
// advises, the sink, then the managers. The sink may be deleted only after the advises are gone,
// since the managers call into it until then.
void ShutdownMbnManagers() {
  LibraryState& state = State();
  // First the interface manager's advice: its removal waits for an arrival handler that is
  // binding the interface that came back, so no bind is under way below and none starts.
  UnadviseInterfaceManager();
  bool connected;
  std::u16string current;
  {
    std::lock_guard guard(state.lock);
    connected = state.interfaceConnected;
    current = state.currentInterfaceId;
  }
  if (connected) {
    LogMessage(kTrace, true, u"Closing Open Sessions\n");
    for (std::size_t i = 0; i < kSessionEntries; ++i) {
      std::u16string serviceId;
      {
        std::lock_guard guard(state.lock);
        const SessionEntry& entry = state.commandSessions[i];
        // An entry with `reopen` but not `open` was invalidated by a removal and has no session
        // left to close.
        if (!entry.open || !entry.reopen) continue;
        serviceId = entry.serviceId;
      }
      CloseCommandSession(current.c_str(), serviceId.c_str());
    }
    LogMessage(kTrace, true, u"DisconnectInterface()\n");
    DisconnectInterface(nullptr);
  }
  // A bind that advised the interface's events but had not finished counts as unbound above:
  // its advice goes too, before the sink does.
  UnadviseInterface();
  // A second shutdown, such as the at-exit one after an explicit call, ends here. So does one
  // after a failed start, where InitMbnManagers has already released the managers.
  if (!state.initialized) return;
  if (state.sink != nullptr) state.sink->Release();
  LogMessage(kTrace, true, u"g_CMbnSinks->Release()\n");
  delete state.sink;
  state.sink = nullptr;
  LogMessage(kTrace, true, u"DeInitConnectionMgr()\n");
  state.connectionManager.reset();
  LogMessage(kTrace, true, u"DeInitConnectionProfileMgr()\n");
  state.profileManager.reset();
  if (state.deviceServicesSupported) {
    LogMessage(kTrace, true, u"DeInitDeviceServicesMgr()\n");
    LogMessage(kTrace, true, u"g_MbnDeviceServicesContext = NULL\n");
    // The cached context is dropped before the manager it came from.
    Cache(&CachedObjects::servicesContext, std::shared_ptr<mbn::IMbnDeviceServicesContext>());
    LogMessage(kTrace, true, u"g_MbnDeviceServicesManager = NULL\n");
    state.servicesManager.reset();
  }
  LogMessage(kTrace, true, u"DeInitInterfaceMgr()\n");
  state.interfaceManager.reset();
  LogMessage(kTrace, true, u"CoUninitialize()\n");
  // Lets the next ConnectInterface or EnumInterface build the managers afresh.
  state.initialized = false;
}

void ResetLibraryStateForTests() {
  LibraryState& state = State();
  UnadviseInterface();
  UnadviseInterfaceManager();
  delete state.sink;
  state.sink = nullptr;
  CloseLogFile();
  // Taken only now, because UnadviseInterface locks the same non-recursive mutex. RestoreDefaults
  // expects the caller to hold it.
  std::lock_guard guard(state.lock);
  state.RestoreDefaults();
}

}  // namespace tarnwell

using namespace tarnwell;

extern "C" {

int nTarnwell = 0;

// Binds in a fixed order: managers, completion events, advises, then the interface's objects.
// While an interface is bound, a call with any id returns S_OK and keeps that binding, so changing
// interfaces takes a DisconnectInterface first.
HRESULT ConnectInterface(const char16_t* interfaceId) {
  return AtBoundary(u"ConnectInterface", kUnexpected, [&]() -> HRESULT {
    LibraryState& state = State();
    {
      std::lock_guard guard(state.lock);
      if (state.interfaceConnected) return S_OK;
    }
    HRESULT hr = InitMbnManagers();
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return hr;
    {
      std::lock_guard guard(state.lock);
      // The events are made before the advises so that the first handler to run finds them. Those
      // left by a bind that failed part-way are reused.
      for (int id = 0; id < kEventCount; ++id) {
        if (state.events[id]) continue;
        state.events[id] = MakeEvent(static_cast<EventId>(id));
        if (!state.events[id]) return HRESULT_FROM_WIN32(platform::error::GetLastError());
      }
    }
    const std::u16string id = TextOf(interfaceId);
    if (state.sink != nullptr && FAILED(hr = AdviseInterfaceEvents(id))) return hr;
    return FetchInterfaceObjects(id);
  });
}

// Unadvises first and without the lock, so handlers have stopped being called for before the cache
// is emptied. The clean-up happens whatever the unadvise returned, and the call gives S_OK when
// there was nothing to undo.
HRESULT DisconnectInterface(void*) {
  return AtBoundary(u"DisconnectInterface", kUnexpected, [&]() -> HRESULT {
    LibraryState& state = State();
    const HRESULT last = UnadviseInterface();
    std::lock_guard guard(state.lock);
    // Waiting exports keep their own reference, but SignalEvent no longer finds the event. Such a
    // wait runs to its time-out unless the event was already set or a handler still holds it.
    for (auto& event : state.events) event.reset();
    state.interfaceConnected = false;
    CachedObjects& objects = state.objects;
    objects.mbnInterface.reset();
    objects.radio.reset();
    objects.registration.reset();
    objects.signal.reset();
    objects.connection.reset();
    objects.sms.reset();
    objects.servicesContext.reset();
    objects.vendor.reset();
    return last;
  });
}

// Needs the managers but no bound interface. `ids` may be null to learn the count alone; otherwise
// it must have room for each id found, as no capacity is passed.
int EnumInterface(ULONG* count, char16_t (*ids)[TARNWELL_TEXT_UNITS]) {
  return AtBoundary(u"EnumInterface", 0, [&]() -> int {
    if (count == nullptr) return ReportCommandResult(E_POINTER, u"EnumInterface");
    *count = 0;
    HRESULT hr = InitMbnManagers();
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return ReportCommandResult(hr, u"EnumInterface");
    std::vector<std::shared_ptr<mbn::IMbnInterface>> interfaces;
    hr = State().interfaceManager->GetInterfaces(&interfaces);
    if (FAILED(hr)) return ReportCommandResult(hr, u"EnumInterface");
    // Ids that do not read as GUIDs are left out; all of them failing fails the call.
    std::vector<GuidBytes> guids;
    HRESULT lastFailure = S_OK;
    for (const auto& mbnInterface : interfaces) {
      std::u16string text;
      HRESULT got = mbnInterface->get_InterfaceID(&text);
      auto guid = SUCCEEDED(got) ? ParseGuidText(text) : std::nullopt;
      if (guid) {
        guids.push_back(*guid);
      } else {
        // Keeps the most recent failure; text that was read but does not parse counts as
        // E_INVALIDARG.
        lastFailure = FAILED(got) ? got : E_INVALIDARG;
      }
    }
    // With three interfaces and one unreadable id the call succeeds and reports 2; with three
    // unreadable ids it fails with the last one's code. No interfaces at all is a success with a
    // count of 0.
    if (!interfaces.empty() && guids.empty()) return ReportCommandResult(lastFailure, u"EnumInterface");
    for (std::size_t i = 0; i < guids.size(); ++i) {
      // The id is formatted again from its bytes, so callers get FormatGuidText's form rather than
      // the platform's own text.
      const std::u16string text = FormatGuidText(guids[i]);
      LogMessage(kTrace, false, u"\t  Interface [%d] = %s\n", static_cast<int>(i), text.c_str());
      if (ids != nullptr) CopyText(ids[i], TARNWELL_TEXT_UNITS, text);
    }
    *count = static_cast<ULONG>(guids.size());
    return ReportCommandResult(S_OK, u"EnumInterface");
  });
}

HRESULT GetLastMBIMError(void) {
  return AtBoundary(u"GetLastMBIMError", kUnexpected, [&]() -> HRESULT { return State().lastError.load(); });
}

int SetDebugLevel(int level) {
  return AtBoundary(u"SetDebugLevel", 0, [&]() -> int {
    // Messages below this level are dropped: 1 lets trace and errors through, 2 or 3 only errors,
    // and 4 neither.
    State().debugLevel = level;
    return 1;
  });
}

int SetWaitTimeout(ULONG kind, ULONG milliseconds) {
  return AtBoundary(u"SetWaitTimeout", 0, [&]() -> int {
    // `kind` is unsigned, so this one comparison bounds the index: 0 to 5 are accepted.
    if (kind >= kWaitKindCount) return 0;
    State().timeouts[kind] = milliseconds;
    return 1;
  });
}

int GetWaitTimeout(ULONG kind, ULONG* milliseconds) {
  return AtBoundary(u"GetWaitTimeout", 0, [&]() -> int {
    if (kind >= kWaitKindCount || milliseconds == nullptr) return 0;
    *milliseconds = State().timeouts[kind].load();
    return 1;
  });
}

int StartLogging(const char16_t* path) {
  return AtBoundary(u"StartLogging", 0, [&]() -> int { return OpenLogFile(path) ? 1 : 0; });
}

int StopLogging(void) {
  return AtBoundary(u"StopLogging", 0, [&]() -> int {
    CloseLogFile();
    return 1;
  });
}

// Works before any bind. The result of InitMbnManagers is ignored on purpose of the check that
// follows: the sink is created before the managers, so the callback can be registered even if they
// cannot be made yet.
int RegisterEvents(const char16_t*, void*, ULONG mask, MbnEventCallback callback) {
  return AtBoundary(u"RegisterEvents", 0, [&]() -> int {
    LibraryState& state = State();
    if (state.sink == nullptr) InitMbnManagers();
    if (state.sink == nullptr) return 0;
    state.sink->SetClientCallback(callback, mask);
    // Kept beside the sink's own copy so that InitMbnManagers can hand them to a sink created
    // after a shutdown.
    state.eventCallback = callback;
    state.eventMask = mask;
    return 1;
  });
}

}  // extern "C"
