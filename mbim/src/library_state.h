// The library's one process-wide state: the platform managers, the event sink, the binding to
// one interface with its cached objects, the completion events, the time-outs by request kind,
// the last error and the stores through which the sink hands results to a waiting call.
// Platform threads (the sink's handlers) and the exported calls share it: the cached objects,
// the events and the stores are read and written under `lock`, which is never held across a
// call into the platform.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mbim/src/exports.h"
#include "platform/mbn/api/managers.h"

namespace tarnwell {

class CMbnSinks;

// Completion events, in the order of their table.
enum EventId {
  kOnPacketServiceStateChange,
  kOnRegisterModeAvailable,
  kOnRegisterStateChange,
  kOnSetRegisterModeComplete,
  kOnSetSoftwareRadioStateComplete,
  kOnSignalStateChange,
  kOnEmergencyModeChange,
  kOnHomeProviderAvailable,
  kOnPreferredProvidersChange,
  kOnReadyStateChange,
  kOnScanNetworkComplete,
  kOnConnectComplete,
  kOnConnectStateChange,
  kOnDisconnectComplete,
  kOnSmsConfigurationChange,
  kOnSmsDeleteComplete,
  kOnSmsReadComplete,
  kOnSmsSendComplete,
  kOnSmsStatusChange,
  kOnOpenCommandSessionComplete,
  kOnCloseCommandSessionComplete,
  kOnOpenDataSessionComplete,
  kOnCloseDataSessionComplete,
  kOnQueryCommandComplete,
  kOnQuerySupportedCommandsComplete,
  kOnSetCommandComplete,
  kOnSetVendorSpecificComplete,
  kEventCount,
};

// Events that start signalled: their handlers also gate the client callback with them.
bool StartsSignalled(EventId id);

// Time-out kinds.
enum WaitKind : ULONG {
  kWaitGeneral = 0,
  kWaitConnect = 1,
  kWaitScan = 2,
  kWaitServiceQuery = 3,
  kWaitServiceSet = 4,
  kWaitSpare = 5,
  kWaitKindCount = 6,
};

// An event handle shared by whoever uses it: an export waiting on it or a handler setting it
// keeps it open even when the interface goes away and the library lets go of it meanwhile.
using EventRef = std::shared_ptr<platform::KernelObject>;

struct CachedObjects {
  std::shared_ptr<mbn::IMbnInterface> mbnInterface;
  std::shared_ptr<mbn::IMbnRegistration> registration;
  std::shared_ptr<mbn::IMbnRadio> radio;
  std::shared_ptr<mbn::IMbnSignal> signal;
  std::shared_ptr<mbn::IMbnSms> sms;
  std::shared_ptr<mbn::IMbnVendorSpecificOperation> vendor;
  std::shared_ptr<mbn::IMbnConnection> connection;
  std::shared_ptr<mbn::IMbnDeviceService> deviceService;
  std::shared_ptr<mbn::IMbnDeviceServicesContext> servicesContext;
};

struct SessionEntry {
  std::u16string serviceId;
  bool open = false;
  bool reopen = false;
};

inline constexpr std::size_t kSessionEntries = 32;
inline constexpr std::size_t kPayloadBytes = 4096;
inline constexpr std::size_t kSupportedCommandIds = 256;
inline constexpr std::size_t kSmsMessages = 32;
inline constexpr std::size_t kSmsMessageUnits = 511;

// Where the sink leaves what a waiting call takes after its wait succeeded.
struct Stores {
  HRESULT mbnStatus = 0;
  std::vector<BYTE> queryResponse;     // at most kPayloadBytes
  std::vector<BYTE> setResponse;       // at most kPayloadBytes
  std::vector<BYTE> vendorResponse;    // at most kPayloadBytes
  std::vector<ULONG> supportedCommands;  // at most kSupportedCommandIds
  std::vector<std::u16string> smsMessages;  // at most kSmsMessages of kSmsMessageUnits
  std::vector<BYTE> payload;           // last device-service notification or read data
};

// Advised connection points: the manager a cookie belongs to.
enum class EventSource { kInterfaceManager, kConnectionManager, kDeviceServicesManager };
struct Advice {
  EventSource source;
  DWORD cookie;
};

struct LibraryState {
  std::mutex lock;

  bool initialized = false;
  std::shared_ptr<mbn::IMbnInterfaceManager> interfaceManager;
  std::shared_ptr<mbn::IMbnConnectionManager> connectionManager;
  std::shared_ptr<mbn::IMbnConnectionProfileManager> profileManager;
  std::shared_ptr<mbn::IMbnDeviceServicesManager> servicesManager;
  bool deviceServicesSupported = false;
  bool interfaceManagerAdvised = false;
  DWORD interfaceManagerCookie = 0;

  CMbnSinks* sink = nullptr;
  MbnEventCallback eventCallback = nullptr;
  ULONG eventMask = 0;

  bool interfaceConnected = false;
  std::u16string currentInterfaceId;
  std::vector<Advice> interfaceAdvice;  // the advises of a bind (step 4 of ConnectInterface)

  CachedObjects objects;
  std::array<EventRef, kEventCount> events{};
  Stores stores;

  std::array<std::atomic<ULONG>, kWaitKindCount> timeouts{};
  std::atomic<HRESULT> lastError{0};
  std::atomic<int> debugLevel{2};

  std::array<SessionEntry, kSessionEntries> commandSessions{};
  std::array<SessionEntry, kSessionEntries> dataSessions{};
  ULONG qcMax = 0;
  ULONG transactionId = 1;
  ULONG smsRequestId = 0;
  bool atExitRegistered = false;

  LibraryState();
  void RestoreDefaults();  // everything but the lock and the at-exit registration
};

LibraryState& State();

// Copies of the cached objects, taken under the lock, for one export to use.
CachedObjects Objects();
// Replaces one cached object under the lock when the reported one differs.
template <class T>
void Cache(std::shared_ptr<T> CachedObjects::*member, const std::shared_ptr<T>& reported) {
  LibraryState& state = State();
  std::lock_guard guard(state.lock);
  if (state.objects.*member != reported) state.objects.*member = reported;
}

EventRef Event(EventId id);
// ResetEvent on the request's completion event; the event it reset (null when not created).
EventRef ResetBeforeCall(EventId id);
void SignalEvent(EventId id);

// Keeps a failing code for GetLastMBIMError.
void SetLastMbimError(HRESULT code);

// The bind, its undoing and the managers (session.cpp).
HRESULT InitMbnManagers();
void OnInterfacePresenceChanged(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, BOOL arrived);
void ShutdownMbnManagers();

// Puts the library back as it was loaded: unbinds without closing sessions, unadvises and
// destroys the sink, lets go of the managers, closes the log file, restores time-outs, debug
// level, last error and counters. For tests, between cases.
void ResetLibraryStateForTests();

}  // namespace tarnwell
