// Device services above Windows 6.1: command and data sessions, queries and sets of maker
// commands, the list of services and of their commands, event and read-data callbacks.
#include <algorithm>

#include "mbim/src/boundary.h"
#include "mbim/src/event_sink.h"
#include "mbim/src/log.h"
#include "mbim/src/request.h"
#include "mbim/src/sessions.h"

using namespace tarnwell;

namespace {

bool DeviceServicesSupported() { return State().deviceServicesSupported; }

// Ends a session export with its failure answer 0 and keeps the code as the last error.
int Fail(HRESULT code) {
  SetLastMbimError(code);
  return 0;
}

// The device service of the bound interface's context; kNotSupported without a context.
HRESULT GetService(const char16_t* deviceServiceId, std::shared_ptr<mbn::IMbnDeviceService>* service) {
  // One local copy serves both the test and the call, so the context cannot change between them.
  const CachedObjects objects = Objects();
  if (!objects.servicesContext) return kNotSupported;
  const HRESULT hr = objects.servicesContext->GetDeviceService(TextOf(deviceServiceId), service);
  // The pointer is read whether or not the call succeeded, so callers must pass in an initialised,
  // empty one.
  LogMessage(kTrace, false, u"\t pMbnDeviceService = %x\n", *service ? 1 : 0);
  return hr;
}

// Selects the getter, the open or close call, the completion event and the list of recorded
// sessions.
enum class Session { kCommand, kData };

// Answers 1 when the session is open at the end, whether found so or opened here. Opening is
// asynchronous: the call is sent, its event awaited, and the stored status decides.
int OpenSession(Session kind, const char16_t* interfaceId, const char16_t* deviceServiceId) {
  const bool command = kind == Session::kCommand;
  HRESULT hr = Bind(interfaceId);
  if (FAILED(hr)) return Fail(hr);
  // Before device services the raw path needs no session.
  if (!DeviceServicesSupported()) return command ? 1 : 0;
  std::shared_ptr<mbn::IMbnDeviceService> service;
  // kNotSupported is tested by name besides FAILED, so a missing context stops here and the empty
  // service pointer is never used.
  if (FAILED(hr = GetService(deviceServiceId, &service)) || hr == kNotSupported) return Fail(hr);
  LogMessage(kTrace, false, command ? u"\t Check for CommandSession\n" : u"\t Check for DataSession\n");
  BOOL open = 0;
  hr = command ? service->get_IsCommandSessionOpen(&open) : service->get_IsDataSessionOpen(&open);
  if (FAILED(hr)) {
    LogMessage(kTrace, false, command ? u"\t get_IsCommandSessionOpen Failed\n" : u"\t get_IsDataSessionOpen Failed\n");
    return Fail(hr);
  }
  LogMessage(kTrace, false, command ? u"\t bCommandSessionOpen = %d\n" : u"\t bDataSessionOpen = %d\n", open);
  // A session found open is not added to the recorded ones; only a session opened below is.
  if (open) return 1;  // already open counts as success
  // Reset before the call, because the completion can arrive before the call returns. Each kind
  // has its own event, so a data session's completion cannot end the wait for a command session.
  const EventRef event = ResetBeforeCall(command ? kOnOpenCommandSessionComplete : kOnOpenDataSessionComplete);
  LogMessage(kTrace, false, command ? u"\t OpenCommandSession\n" : u"\t OpenDataSession\n");
  ULONG requestId = 0;
  hr = command ? service->OpenCommandSession(&requestId) : service->OpenDataSession(&requestId);
  if (FAILED(hr) && hr != E_PENDING) {
    LogMessage(kTrace, false, command ? u"\t OpenCommandSession failed\n" : u"\t OpenDataSession failed\n");
  }
  // E_PENDING counts as FAILED yet means the request was accepted, so it goes on to the wait
  // together with S_OK.
  if (hr == S_OK || hr == E_PENDING) {
    LogMessage(kTrace, false,
               command ? u"\t OpenCommandSession call successful... waiting for callback\n"
                       : u"\t OpenDataSession call successful... waiting for callback\n");
    hr = WaitForCompletion(event, kWaitGeneral);
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t pMbnDeviceService = g_MbnDeviceService;\n");
      LogMessage(kTrace, false, u"\t hr = g_MbnStatus;\n");
      hr = StoredStatus();
      if (FAILED(hr)) {
        LogMessage(kTrace, false, u"\t if(FAILED(hr))\n");
      } else {
        // Recorded only after the completion reported success, under the same id text that
        // CloseSessionCode later uses to forget it.
        RecordSession(command ? State().commandSessions : State().dataSessions, TextOf(deviceServiceId));
      }
    }
  }
  // Only S_OK gives 1. A timeout or any other code, even a success code, ends in Fail.
  return hr == S_OK ? 1 : Fail(hr);
}

// Closes the session when it is open; the result code (0 for success).
HRESULT CloseSessionCode(Session kind, const char16_t* interfaceId, const char16_t* deviceServiceId) {
  const bool command = kind == Session::kCommand;
  HRESULT hr = Bind(interfaceId);
  if (FAILED(hr)) return hr;
  // Matches OpenSession, which needed no command session on such a system, so there is nothing to
  // close. A data session goes on to the service lookup instead.
  if (command && !DeviceServicesSupported()) return S_OK;
  std::shared_ptr<mbn::IMbnDeviceService> service;
  if (FAILED(hr = GetService(deviceServiceId, &service)) || hr == kNotSupported) return hr;
  LogMessage(kTrace, false, command ? u"\t Check for CommandSession\n" : u"\t Check for DataSession\n");
  BOOL open = 0;
  hr = command ? service->get_IsCommandSessionOpen(&open) : service->get_IsDataSessionOpen(&open);
  if (FAILED(hr)) return hr;
  LogMessage(kTrace, false, command ? u"\t bCommandSessionOpen = %d\n" : u"\t bDataSessionOpen = %d\n", open);
  // Closing a session that is not open is a success, and the record of sessions is left alone.
  if (!open) return S_OK;
  // Reset first, or a late completion of an earlier close would answer this one.
  const EventRef event = ResetBeforeCall(command ? kOnCloseCommandSessionComplete : kOnCloseDataSessionComplete);
  LogMessage(kTrace, false, command ? u"\t calling CloseCommandSession\n" : u"\t calling CloseDataSession\n");
  ULONG requestId = 0;
  // The call's own result is kept apart in closed, because hr is overwritten by the wait and the
  // status while the decision to forget still needs it.
  const HRESULT closed = command ? service->CloseCommandSession(&requestId) : service->CloseDataSession(&requestId);
  hr = closed;
  if (FAILED(closed) && closed != E_PENDING) {
    LogMessage(kTrace, false, command ? u"\t CloseCommandSession call Failed\n" : u"\t CloseDataSession call Failed\n");
  }
  if (closed == S_OK || closed == E_PENDING) {
    LogMessage(kTrace, false,
               command ? u"\t CloseCommandSession call successful... waiting for callback\n"
                       : u"\t CloseDataSession call successful... waiting for callback\n");
    LogMessage(kTrace, false, u"\t waitObject = WaitForSingleObject...\n");
    hr = WaitForCompletion(event, kWaitGeneral);
    LogMessage(kTrace, false, u"\t waitObject = WaitForSingleObject...\n");
    // Without a completion the outcome is unknown, so the session stays recorded.
    if (hr != S_OK) {
      LogMessage(kTrace, false, u"\t wait failed\n");
      return hr;
    }
    LogMessage(kTrace, false, u"\t if( WAIT_OBJECT_0 == waitObject )\n");
    hr = StoredStatus();
    // The two kinds go by different results: a command session by the completion's status, a data
    // session by what the close call returned. As E_PENDING counts as FAILED, a data session
    // closed with that answer stays recorded, while one closed with S_OK is forgotten whatever the
    // stored status says.
    const bool forget = command ? !FAILED(hr) : !FAILED(closed);
    if (forget) ForgetSession(command ? State().commandSessions : State().dataSessions, TextOf(deviceServiceId));
  }
  return hr;
}

// Turns the code into the 1 or 0 of the exports. RegisterVendorSpecificEvents calls
// CloseSessionCode directly, since it reports failures in its own way.
int CloseSession(Session kind, const char16_t* interfaceId, const char16_t* deviceServiceId) {
  const HRESULT hr = CloseSessionCode(kind, interfaceId, deviceServiceId);
  return hr == S_OK ? 1 : Fail(hr);
}

// Null data gives an empty vector whatever length is claimed. Otherwise exactly dataLength bytes
// are read, so the caller's buffer must hold that many.
std::vector<BYTE> CommandData(ULONG dataLength, const BYTE* data) {
  return data != nullptr ? std::vector<BYTE>(data, data + dataLength) : std::vector<BYTE>{};
}

// Copies a stored response out after the wait: at most the caller's capacity.
void CopyResponse(const std::vector<BYTE>& stored, ULONG capacity, ULONG* responseLength, BYTE* response) {
  // The bytes are cut to the capacity, but the length handed back is the full one. With 300 bytes
  // stored and a capacity of 256, 256 are copied and the length says 300, which is how a caller
  // notices the cut.
  if (response != nullptr) std::copy_n(stored.begin(), std::min<std::size_t>(stored.size(), capacity), response);
  if (responseLength != nullptr) *responseLength = static_cast<ULONG>(stored.size());
}

// What tells a query of a maker command from a set: the request path is one, and the sink
// stores the two responses alike.
struct CommandKind {
  // Steers the steps that only one kind has: the required length pointer and some trace lines for
  // a set, the qcMax value for a query.
  bool isSet;
  const char16_t* resultName;  // the name the result is reported under
  // Formatted with the command id and then the data length; waitingLine gets the request id.
  // Changed texts must keep placeholders that fit.
  const char16_t* sentLine;
  const char16_t* successLine;
  const char16_t* waitingLine;
  // A pointer to the service's method, so that one SendCommand serves both kinds; it works because
  // the two methods share this signature.
  HRESULT (mbn::IMbnDeviceService::*send)(ULONG commandID, const mbn::Bytes* data, ULONG* requestID);
  EventId completion;
  WaitKind wait;
  // The buffer in Stores for this kind's response: emptied before sending and copied out after the
  // wait.
  std::vector<BYTE> Stores::*response;
};

// Filled by position, so the values must follow the order of the fields in CommandKind.
const CommandKind kQuery{false,
                         u"QueryCommand",
                         u"\t QueryCommand commandID = %X CommandLength = %d\n",
                         u"\t QueryCommand call successful\n",
                         u"\t QueryCommand call successful... waiting for callback -> requestID=%d\n",
                         &mbn::IMbnDeviceService::QueryCommand,
                         kOnQueryCommandComplete,
                         kWaitServiceQuery,
                         &Stores::queryResponse};
// The result name starts with a tab and a space, unlike the query's, and is reported just so.
const CommandKind kSet{true,
                       u"\t SetCommand",
                       u"\t SetCommand commandID = %X CommandLength = %d\n",
                       u"\t SetCommand call successful\n",
                       u"\t SetCommand call successful... waiting for callback -> requestID=%d\n",
                       &mbn::IMbnDeviceService::SetCommand,
                       kOnSetCommandComplete,
                       kWaitServiceSet,
                       &Stores::setResponse};

// Common path of QueryCommand and SetCommand. On entry responseLength holds the capacity of
// response, on success the length of the stored answer. On the device-service path a failure
// leaves both as the caller had them.
int SendCommand(const CommandKind& kind, const char16_t* interfaceId, const char16_t* deviceServiceId,
                ULONG commandId, ULONG dataLength, const BYTE* data, ULONG* responseLength, BYTE* response) {
  const char16_t* name = kind.resultName;
  // A set without a length pointer is refused before anything is bound. A query may leave it out;
  // its capacity is then 0 and no response bytes are copied.
  if (kind.isSet && responseLength == nullptr) return ReportCommandResult(E_INVALIDARG, name);
  HRESULT hr = Bind(interfaceId);
  if (FAILED(hr)) return ReportCommandResult(hr, name);
  if (!DeviceServicesSupported()) {
    // The raw path takes over the whole command, including both outputs, and its answer is
    // returned directly. The casts are there because its parameters are not const.
    return QuerySetCommandVS(kind.isSet ? 1 : 0, const_cast<char16_t*>(interfaceId),
                             const_cast<char16_t*>(deviceServiceId), commandId, dataLength, const_cast<BYTE*>(data),
                             responseLength, response);
  }
  if (kind.isSet) LogMessage(kTrace, false, u"\t GetDeviceService %s\n", TextOf(deviceServiceId).c_str());
  std::shared_ptr<mbn::IMbnDeviceService> service;
  // The assignment stands in the left operand, which is evaluated first, so FAILED tests the new
  // code and not the one from Bind.
  if ((hr = GetService(deviceServiceId, &service)) == kNotSupported || FAILED(hr)) {
    if (kind.isSet) LogMessage(kTrace, false, u"\t GetDeviceServiceFailed\n");
    return ReportCommandResult(hr, name);
  }
  // Makes sure of an open session on every command; one already open costs only the check. Any
  // failure is reported as kNotSupported, whatever code lay behind it.
  if (!OpenCommandSession(interfaceId, deviceServiceId)) return ReportCommandResult(kNotSupported, name);
  if (!kind.isSet) {
    // The 1 only marks a pointer that is present; no address is logged. The NULL text has no
    // placeholder and ignores it.
    LogMessage(kTrace, false, data != nullptr ? u"\t pCommandData = %x\n" : u"\t pCommandData = NULL\n", 1);
    LogMessage(kTrace, false, response != nullptr ? u"\t pResponseData = %x\n" : u"\t pResponseData = NULL\n", 1);
  }
  // This copy lives until the function returns, so the bytes handed to the service remain valid
  // throughout the wait.
  const std::vector<BYTE> bytes = CommandData(dataLength, data);
  if (data != nullptr) {
    LogMessage(kTrace, false, u"\t Creating SafeArray for command data\n");
    LogMessage(kTrace, false, u"\t Command Data=");
    LogHex(bytes.data(), bytes.size());
  }
  // The response stays in the library until the wait succeeded: a completion that comes
  // after the caller gave up never writes into the caller's buffer.
  const ULONG capacity = responseLength != nullptr ? *responseLength : 0;
  {
    // Emptied under the lock so that a completion without data cannot hand out the previous
    // command's answer. This and the reset below must both come before the send, or they could
    // discard the new answer.
    std::lock_guard guard(State().lock);
    if (!kind.isSet) State().qcMax = capacity;
    (State().stores.*kind.response).clear();
  }
  const EventRef event = ResetBeforeCall(kind.completion);
  LogMessage(kTrace, false, kind.sentLine, commandId, dataLength);
  ULONG requestId = 0;
  // No data goes out as a null pointer, while a non-null buffer of length 0 goes out as an empty
  // vector; the service sees the two as different.
  hr = ((*service).*kind.send)(commandId, data != nullptr ? &bytes : nullptr, &requestId);
  if (hr == S_OK || hr == E_PENDING) {
    LogMessage(kTrace, false, kind.successLine);
    LogMessage(kTrace, false, kind.waitingLine, requestId);
    hr = WaitForCompletion(event, kind.wait);
    if (hr == S_OK) {
      std::vector<BYTE> stored;
      {
        // Status and response are copied under one lock, so they belong together. The lock is
        // released before the caller's memory is written.
        std::lock_guard guard(State().lock);
        hr = State().stores.mbnStatus;
        stored = State().stores.*kind.response;
      }
      // Any success code releases the response here, not S_OK alone.
      if (!FAILED(hr)) {
        if (!kind.isSet) LogMessage(kTrace, false, u"\t g_QcLength=%d\n", static_cast<int>(stored.size()));
        CopyResponse(stored, capacity, responseLength, response);
      }
    }
  }
  LogMessage(kTrace, false, u"\t Cleanup\n");
  return ReportCommandResult(hr, name);
}

}  // namespace

extern "C" {

// Also called by SendCommand and RegisterVendorSpecificEvents. With a boundary of its own, an
// exception inside reaches them as a plain 0.
int OpenCommandSession(const char16_t* interfaceId, const char16_t* deviceServiceId) {
  return AtBoundary(u"OpenCommandSession", 0, [&]() -> int {
    return OpenSession(Session::kCommand, interfaceId, deviceServiceId);
  });
}

int OpenDataSession(const char16_t* interfaceId, const char16_t* deviceServiceId) {
  return AtBoundary(u"OpenDataSession", 0, [&]() -> int {
    return OpenSession(Session::kData, interfaceId, deviceServiceId);
  });
}

int CloseCommandSession(const char16_t* interfaceId, const char16_t* deviceServiceId) {
  return AtBoundary(u"CloseCommandSession", 0, [&]() -> int {
    return CloseSession(Session::kCommand, interfaceId, deviceServiceId);
  });
}

int CloseDataSession(const char16_t* interfaceId, const char16_t* deviceServiceId) {
  return AtBoundary(u"CloseDataSession", 0, [&]() -> int {
    return CloseSession(Session::kData, interfaceId, deviceServiceId);
  });
}

int QueryCommand(const char16_t* interfaceId, const char16_t* deviceServiceId, ULONG commandId, ULONG dataLength,
                 const BYTE* data, ULONG* responseLength, BYTE* response) {
  return AtBoundary(u"QueryCommand", 0, [&]() -> int {
    return SendCommand(kQuery, interfaceId, deviceServiceId, commandId, dataLength, data, responseLength, response);
  });
}

int SetCommand(const char16_t* interfaceId, const char16_t* deviceServiceId, ULONG commandId, ULONG dataLength,
               const BYTE* data, ULONG* responseLength, BYTE* response) {
  return AtBoundary(u"SetCommand", 0, [&]() -> int {
    return SendCommand(kSet, interfaceId, deviceServiceId, commandId, dataLength, data, responseLength, response);
  });
}

// Count is output only, so commandIds needs room for every command the service lists; a null array
// gives just the number.
int QuerySupportedCommands(const char16_t* interfaceId, const char16_t* deviceServiceId, ULONG* count,
                           ULONG* commandIds) {
  return AtBoundary(u"QuerySupportedCommands", 0, [&]() -> int {
    const char16_t* name = u"QuerySupportedCommands";
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    std::shared_ptr<mbn::IMbnDeviceService> service;
    if ((hr = GetService(deviceServiceId, &service)) == kNotSupported || FAILED(hr)) return ReportCommandResult(hr, name);
    const EventRef event = ResetBeforeCall(kOnQuerySupportedCommandsComplete);
    ULONG requestId = 0;
    hr = service->QuerySupportedCommands(&requestId);
    LogMessage(kTrace, false, u"\t QuerySupportedCommands call successful\n");
    // Only E_PENDING leads to the wait. With any other answer count and commandIds stay as the
    // caller left them.
    if (hr == E_PENDING) {
      hr = WaitForCompletion(event, kWaitGeneral);
      if (hr == S_OK) {
        std::vector<ULONG> ids;
        {
          // The list is copied together with its status, so a later completion cannot change it
          // while it is written out.
          std::lock_guard guard(State().lock);
          hr = State().stores.mbnStatus;
          ids = State().stores.supportedCommands;
        }
        if (hr == S_OK) {
          if (commandIds != nullptr) std::copy(ids.begin(), ids.end(), commandIds);
          if (count != nullptr) *count = static_cast<ULONG>(ids.size());
        }
      }
    }
    return ReportCommandResult(hr, name);
  });
}

int EnumerateDeviceServices(const char16_t* interfaceId, ULONG* count, TarnwellDeviceService* services) {
  return AtBoundary(u"EnumerateDeviceServices", 0, [&]() -> int {
    const char16_t* name = u"EnumerateDeviceServices";
    // The count is the one required output; the services array may be null when only the number is
    // wanted, and otherwise needs an entry for each service.
    if (count == nullptr) return ReportCommandResult(E_POINTER, name);
    *count = 0;
    HRESULT hr = Bind(interfaceId);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    if (!DeviceServicesSupported()) {
      // Before device services: one basic-connect query (device services, CID 0) through the
      // raw path; its outcome does not matter and no service is listed.
      BYTE reply[256];
      ULONG replyLength = sizeof reply;
      // SendCommand takes its raw branch here, so no session is opened. replyLength tells it the
      // 256 bytes of room.
      QueryCommand(interfaceId, u"{a289cc33-bcbb-8b4f-b6b0-133ec2aae6df}", 0, 0, nullptr, &replyLength, reply);
      LogMessage(kTrace, false, u"\t ulNumberDeviceServices = %d\n", 0);
      return ReportCommandResult(S_OK, name);
    }
    const CachedObjects objects = Objects();
    if (!objects.servicesContext) return ReportCommandResult(kNotSupported, name);
    std::vector<mbn::MBN_DEVICE_SERVICE> list;
    hr = objects.servicesContext->EnumerateDeviceServices(&list);
    if (FAILED(hr)) return ReportCommandResult(hr, name);
    LogMessage(kTrace, false, u"\t EnumerateDeviceServices call successful\n");
    // An empty list is reported as kNotFound, with the count still 0.
    if (list.empty()) return ReportCommandResult(kNotFound, name);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& service = list[i];
      LogMessage(kTrace, false, u"\t deviceServiceID \t\t%s\n", service.deviceServiceID.c_str());
      LogMessage(kTrace, false, u"\t dataWriteSupported \t\t%x\n", static_cast<int>(service.dataWriteSupported));
      LogMessage(kTrace, false, u"\t dataReadSupported \t\t%x\n", static_cast<int>(service.dataReadSupported));
      if (services != nullptr) {
        CopyText(services[i].deviceServiceId, TARNWELL_TEXT_UNITS, service.deviceServiceID);
        services[i].dataWriteSupported = service.dataWriteSupported;  // widened with its sign
        services[i].dataReadSupported = service.dataReadSupported;
      }
    }
    *count = static_cast<ULONG>(list.size());
    LogMessage(kTrace, false, u"\t ulNumberDeviceServices = %d\n", static_cast<int>(list.size()));
    return ReportCommandResult(S_OK, name);
  });
}

// Enabling opens the command session before the callback is set, and disabling closes it before
// the callback is removed. If the session step fails, the callback in place stays unchanged.
int RegisterVendorSpecificEvents(const char16_t* interfaceId, const char16_t* deviceServiceId, BOOL enable,
                                 MbnEventCallback callback) {
  return AtBoundary(u"RegisterVendorSpecificEvents", 0, [&]() -> int {
    const char16_t* name = u"\t RegisterVendorSpecific";
    // Both refusals log and leave kNotSupported as the last error.
    auto refuse = [&] {
      LogMessage(kError, false, u"Tarnwell Got error 0x%x  for command \"%s\"\n", kNotSupported, name);
      SetLastMbimError(kNotSupported);
      return 0;
    };
    if (enable) {
      if (!OpenCommandSession(interfaceId, deviceServiceId)) return refuse();
      State().sink->SetServiceCallback(callback, kServiceFlagsRegistered);
    } else {
      const HRESULT hr = CloseSessionCode(Session::kCommand, interfaceId, deviceServiceId);
      if (hr != S_OK) {
        SetLastMbimError(hr);
        return refuse();
      }
      // Without a sink there is no callback to take away.
      if (State().sink != nullptr) State().sink->SetServiceCallback(nullptr, 0);
    }
    return ReportCommandResult(S_OK, name);
  });
}

// The two ids are not read: the callback belongs to the library's sink, not to one interface or
// service. Disabling sets null, whatever callback is passed.
int RegisterReadDataCallback(const char16_t*, const char16_t*, BOOL enable, MbnEventCallback callback) {
  return AtBoundary(u"RegisterReadDataCallback", 0, [&]() -> int {
    LibraryState& state = State();
    // The sink may not exist yet when no earlier call set the managers up. The result is not
    // looked at, because the next test shows whether a sink is there.
    if (state.sink == nullptr) InitMbnManagers();
    if (state.sink != nullptr) state.sink->SetReadDataCallback(enable ? callback : nullptr);
    return 1;
  });
}

}  // extern "C"
