// What the simulated modem is told to be: its interfaces with their values, and how each
// operation answers (at once, late, never, with which status and data). Read from JSON.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mbn/api/types.h"

namespace mbn::scenario {

// How one call answers. The immediate result goes to the first `times` calls (every call when
// negative), later calls answer S_OK. A call that answers S_OK or E_PENDING completes (when it
// has a completion) `delayMs` after it returned, with `status`, unless `completes` is false.
struct OpScript {
  HRESULT result = S_OK;
  int times = -1;
  HRESULT status = S_OK;
  int delayMs = 0;
  bool completes = true;
  // The completion is delivered before the call hands back its request id: callers must
  // survive an event for a request they have not stored yet.
  bool beforeReturn = false;
};

// A device-service command (by CID, per command type): how the call answers and what the
// completion carries. mbimStatus is what the raw MBIM path answers; unset, it follows status.
struct CommandScript {
  OpScript op;
  Bytes response;
  ULONG responseId = 0;
  std::optional<std::uint32_t> mbimStatus;
};

struct ServiceScript {
  std::u16string id;
  bool dataWrite = true;
  bool dataRead = true;
  std::optional<std::vector<ULONG>> supportedCommands;  // unset: the CIDs scripted below
  std::map<ULONG, CommandScript> set;
  std::map<ULONG, CommandScript> query;
  // Keys: OpenCommandSession, CloseCommandSession, OpenDataSession, CloseDataSession,
  // QuerySupportedCommands, and SetCommand/QueryCommand for CIDs without their own script.
  std::map<std::string, OpScript> ops;
};

// A stream of generated blocks, started by a successful set command on the trace service
// whose payload is not all zeros and stopped by one that is (or by closing the data session
// it flows on). Each block is `blockBytes` long and starts with its sequence number (u32 LE).
struct TraceScript {
  enum Delivery { kReadData, kEventNotification, kVendorEvent };
  std::u16string service = u"{59A7F323-FE5A-4301-B185-B8EA9E6167B7}";
  ULONG startCid = 1;
  std::size_t blockBytes = 64;
  int intervalMs = 1;
  int total = 0;  // 0: until stopped
  Delivery delivery = kReadData;
  ULONG eventId = 0;
};

// The firmware service's reboot: after the command completed, the interface goes away and
// comes back. With downloadMode the modem reboots into its boot loader instead: it offers the
// download port until the download library resets it, and only then goes away and comes back
// (keeping its interface meanwhile, so a second reboot still reaches it).
struct RebootScript {
  std::u16string service = u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
  ULONG cid = 1;
  int removeMs = 0;
  int arriveMs = 200;
  bool downloadMode = false;
};

struct RegistrationScript {
  MBN_REGISTER_STATE state = MBN_REGISTER_STATE_HOME;
  MBN_REGISTER_MODE mode = MBN_REGISTER_MODE_AUTOMATIC;
  std::u16string providerId;
  std::u16string providerName;
  ULONG availableDataClasses = 0;
  ULONG currentDataClass = 0;
  ULONG registrationNetworkError = 0;
  ULONG packetAttachNetworkError = 0;
};

struct ConnectionScript {
  std::u16string id;  // empty: the interface id
  MBN_ACTIVATION_STATE state = MBN_ACTIVATION_STATE_DEACTIVATED;
  std::u16string profileName;
  ULONG activationNetworkError = 0;
};

struct SmsScript {
  std::vector<MBN_SMS_READ_MSG> messages;
  MBN_SMS_STATUS_INFO status;
  std::u16string serviceCenterAddress;
  ULONG maxMessageIndex = 0;
  ULONG cdmaShortMsgSize = 0;
  MBN_SMS_FORMAT format = MBN_SMS_FORMAT_PDU;
};

struct InterfaceScript {
  std::u16string id;
  std::optional<int> arriveMs;  // unset: present from the start
  std::optional<int> removeMs;
  MBN_INTERFACE_CAPS caps;
  MBN_READY_STATE readyState = MBN_READY_STATE_INITIALIZED;
  bool emergencyMode = false;
  MBN_PROVIDER homeProvider;
  std::vector<MBN_PROVIDER> preferredProviders;
  std::vector<MBN_PROVIDER> visibleProviders;
  ULONG visibleProvidersAge = 0;
  std::u16string subscriberId;
  RegistrationScript registration;
  MBN_RADIO softwareRadio = MBN_RADIO_ON;
  MBN_RADIO hardwareRadio = MBN_RADIO_ON;
  ULONG signalStrength = 0;
  ULONG signalError = 0;
  ConnectionScript connection;
  SmsScript sms;
  std::vector<std::u16string> profiles;
  std::vector<ServiceScript> services;
  std::optional<TraceScript> trace;
  RebootScript reboot;
  // Keys: the operation's name (GetReadyState, Connect, SetVendorSpecific, ...).
  std::map<std::string, OpScript> ops;
};

struct Scenario {
  std::vector<InterfaceScript> interfaces;
};

// Throws std::runtime_error naming the field at fault.
Scenario ParseScenario(std::string_view json);
Scenario LoadScenarioFile(const std::filesystem::path& file);

// "S_OK", "E_PENDING", "E_MBN_PIN_REQUIRED", ... or a number ("0x80070032", 5); nullopt when
// the text is none of these.
std::optional<HRESULT> ResultFromName(std::string_view name);

}  // namespace mbn::scenario
