// The device-services extension's life and the modem's firmware and trace service commands.
#include "CMBNDeviceServicesMgr.h"

#include "CompletionEvents.h"
#include "DeviceLog.h"
#include "Mendrake/CCmdQue.h"
#include "Mendrake/DispatchVocabulary.h"
#include "MbnDevice/DeviceLibraryTimings.h"
#include "TracePayload.h"
#include "platform/error/hresult.h"
#include "platform/error/last_error.h"
#include "platform/sync/wait.h"

namespace Korvo::Ostrand {
namespace {

// Guards the pointer below, not the object behind it. The mutex is not recursive: code holding it
// must not call Existing, CreateInstance or ReleaseInstance, which all take it.
std::mutex g_instanceLock;
CMBNDeviceServicesMgr* g_instance = nullptr;

// Log numbers of the two services in "FindMatchingService" lines.
constexpr int kFirmwareServiceLogNumber = 1;
constexpr int kTraceServiceLogNumber = 10;
// Reboot, trace start and trace stop all use this ID. The reboot goes to the firmware service;
// start and stop both go to the trace service and differ in their payload.
constexpr ULONG kSetCommandId = 1;

}  // namespace

CMBNDeviceServicesMgr* CMBNDeviceServicesMgr::Existing() {
  std::lock_guard lock(g_instanceLock);
  return g_instance;
}

// Each handle is opened from the same constant as in the event sink, so RequestAndWait sleeps on
// the events that the sink's callbacks set.
CMBNDeviceServicesMgr::CMBNDeviceServicesMgr()
    : m_hOpenCommandSessionCompleteEvent(OpenCompletionEvent(kOpenCommandSessionCompleteEvent)),
      m_hSetCommandCompleteEvent(OpenCompletionEvent(kSetCommandCompleteEvent)),
      m_hCloseCommandSessionCompleteEvent(OpenCompletionEvent(kCloseCommandSessionCompleteEvent)),
      m_hOpenDataSessionCompleteEvent(OpenCompletionEvent(kOpenDataSessionCompleteEvent)),
      m_hCloseDataSessionCompleteEvent(OpenCompletionEvent(kCloseDataSessionCompleteEvent)) {}

CMBNDeviceServicesMgr* CMBNDeviceServicesMgr::CreateInstance() {
  CMBNDeviceServicesMgr* extension = nullptr;
  {
    std::lock_guard lock(g_instanceLock);
    if (g_instance != nullptr) return g_instance;
    // Published before the setup, because the registration in InitializeDeviceServices goes
    // through the mediator, which reaches this object by Existing. The lock ends with this block:
    // Existing, and ReleaseInstance on the failure paths, would otherwise deadlock on it.
    g_instance = extension = new CMBNDeviceServicesMgr();
  }
  extension->m_mediator = CMBNDeviceMediator::GetInstance();
  if (extension->m_mediator == nullptr) {
    MBN_LOG_ERROR("CMBNDeviceMediator::GetInstance() returned NULL!");
    extension->ReleaseInstance();
    return nullptr;
  }
  if (FAILED(extension->InitializeDeviceServices())) {
    extension->ReleaseInstance();
    return nullptr;
  }
  return extension;
}

HRESULT CMBNDeviceServicesMgr::InitializeDeviceServices() {
  HRESULT hr = mbn::CreateDeviceServicesManager(&m_deviceServicesManager);
  if (FAILED(hr) || m_deviceServicesManager == nullptr) {
    MBN_LOG_ERROR("CoCreateInstance of IID_IMbnDeviceServicesManager failed");
    // A success code without an object becomes E_FAIL, so that CreateInstance's FAILED test
    // catches it: S_OK with a null pointer returns 0x80004005.
    return FAILED(hr) ? hr : E_FAIL;
  }
  // Must be filled before the registration message: the sink's registration needs a connection
  // point from OnGetConnectionPoint, which leaves the answer null while this container is missing.
  m_connectionPointContainer = ConnectionPointsOf(m_deviceServicesManager);
  // Starts as a failure, so a message that nobody answers does not pass for a registered sink.
  HRESULT registration = E_FAIL;
  m_mediator->Receive(kMsgRegisterDeviceServicesEvents, &registration);
  return registration;
}

CMBNDeviceServicesMgr::~CMBNDeviceServicesMgr() {
  // The sink goes first: after it no completion reaches this object.
  if (m_mediator != nullptr) m_mediator->Receive(kMsgUnregisterDeviceServicesEvents, nullptr);
  m_pendingRequests.clear();
  CloseCompletionEvent(m_hOpenCommandSessionCompleteEvent);
  CloseCompletionEvent(m_hSetCommandCompleteEvent);
  CloseCompletionEvent(m_hCloseCommandSessionCompleteEvent);
  CloseCompletionEvent(m_hOpenDataSessionCompleteEvent);
  CloseCompletionEvent(m_hCloseDataSessionCompleteEvent);
  m_connectionPointContainer.reset();
  m_deviceServicesManager.reset();
}

void CMBNDeviceServicesMgr::ReleaseInstance() {
  {
    std::lock_guard lock(g_instanceLock);
    // Cleared before the delete, so Existing cannot hand out an object under destruction. The
    // comparison leaves the pointer alone if it names another instance.
    if (g_instance == this) g_instance = nullptr;
  }
  ForgetInstance(this);
  delete this;
}

void CMBNDeviceServicesMgr::OnGetConnectionPoint(PAYLOAD_GETCONNECTIONPOINT& payload) {
  payload.connectionPoint.reset();
  if (m_connectionPointContainer == nullptr) return;
  const HRESULT hr = m_connectionPointContainer->FindConnectionPoint(payload.iid, &payload.connectionPoint);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IConnectionPointContainer::FindConnectionPoint(%s) failed with: %x", IidName(payload.iid), hr);
    payload.connectionPoint.reset();
  }
}

// Looks for the ID in the list of services the device offers and asks for the object only when it
// is there. The comparison is exact, letter case included. On success *service is not null,
// because a success code with a null object is turned into E_FAIL.
HRESULT CMBNDeviceServicesMgr::GetService(const std::u16string& serviceId, const std::u16string& interfaceId,
                                          std::shared_ptr<mbn::IMbnDeviceService>* service) {
  std::shared_ptr<mbn::IMbnDeviceServicesContext> context;
  HRESULT hr = m_deviceServicesManager->GetDeviceServicesContext(interfaceId, &context);
  if (FAILED(hr) || context == nullptr) {
    MBN_LOG_ERROR("IMbnDeviceServicesManager::GetDeviceServicesContext('%S') failed with: %x", interfaceId.c_str(), hr);
    return FAILED(hr) ? hr : E_FAIL;
  }
  std::vector<mbn::MBN_DEVICE_SERVICE> services;
  hr = context->EnumerateDeviceServices(&services);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceServicesContext::EnumerateDeviceServices() failed with: %x", hr);
    return hr;
  }
  bool found = false;
  for (const auto& offered : services) {
    if (offered.deviceServiceID == serviceId) {
      found = true;
      break;
    }
  }
  if (!found) {
    hr = E_FAIL;
  } else {
    hr = context->GetDeviceService(serviceId, service);
    if (FAILED(hr)) {
      MBN_LOG_ERROR("IMbnDeviceServicesContext::GetDeviceService(%S) failed with: %x", serviceId.c_str(), hr);
    } else if (*service == nullptr) {
      hr = E_FAIL;
    }
  }
  MBN_LOG_TRACE("pServiceID(%S), errCode(%d)", serviceId.c_str(), hr);
  return hr;
}

bool CMBNDeviceServicesMgr::IdentifyDevice(const std::u16string& interfaceId) {
  std::shared_ptr<mbn::IMbnDeviceService> service;
  if (SUCCEEDED(GetService(kFirmwareServiceId, interfaceId, &service))) {
    m_bTraceFormat = true;
    return true;
  }
  MBN_LOG_TRACE("Device with GUID('%S') is NOT an KORVO MBIM device", interfaceId.c_str());
  return false;
}

// The recorded kind decides what OnOpenCommandSessionComplete sends once the session is open: with
// kCommandReboot it issues the reboot. A failed request leaves the map unchanged.
HRESULT CMBNDeviceServicesMgr::OpenCommandSessionLocked(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                                                        int kind) {
  ULONG requestId = 0;
  const HRESULT hr = service->OpenCommandSession(&requestId);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceService::OpenCommandSession() failed with: %x", hr);
    return hr;
  }
  m_pendingRequests[requestId] = PendingRequest{service, kind};
  return S_OK;
}

HRESULT CMBNDeviceServicesMgr::CloseCommandSessionLocked(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                                                         int kind) {
  ULONG requestId = 0;
  const HRESULT hr = service->CloseCommandSession(&requestId);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceService::CloseCommandSession() failed with: %x", hr);
    return hr;
  }
  m_pendingRequests[requestId] = PendingRequest{service, kind};
  return S_OK;
}

// S_OK means that the session request went out, not that the modem has restarted; the method waits
// for no completion.
HRESULT CMBNDeviceServicesMgr::Reboot(const std::u16string& interfaceId) {
  std::shared_ptr<mbn::IMbnDeviceService> service;
  HRESULT hr = GetService(kFirmwareServiceId, interfaceId, &service);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("FindMatchingService(%d, %S) failed with: %x", kFirmwareServiceLogNumber, interfaceId.c_str(), hr);
    return hr;
  }
  BOOL open = 0;
  hr = service->get_IsCommandSessionOpen(&open);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceService::get_IsCommandSessionOpen() failed with: %x", hr);
    return hr;
  }
  if (open) {
    MBN_LOG_ERROR("Command session is open; cannot proceed");
    return E_FAIL;
  }
  // The reboot command itself goes out when the session-opened completion arrives.
  std::lock_guard lock(m_requestsLock);
  return OpenCommandSessionLocked(service, kCommandReboot);
}

std::shared_ptr<mbn::IMbnDeviceService> CMBNDeviceServicesMgr::GetTraceService(const std::u16string& interfaceId) {
  MBN_LOG_TRACE("TRACE_SERVICE_ID(%S)", kTraceServiceId);
  std::shared_ptr<mbn::IMbnDeviceService> service;
  const HRESULT hr = GetService(kTraceServiceId, interfaceId, &service);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("FindMatchingService(%d, %S) failed with: %x", kTraceServiceLogNumber, interfaceId.c_str(), hr);
    return nullptr;
  }
  return service;
}

// Must be called without m_requestsLock: the completion handlers need that lock before the sink
// sets the event, so a caller holding it would sleep until the time-out.
HRESULT CMBNDeviceServicesMgr::WaitForCompletionEvent(HANDLE event) {
  MBN_LOG_TRACE("Start WaitForCompletionEvent");
  const DWORD result = platform::sync::WaitForSingleObject(event, GetDeviceLibraryTimings().completionWaitMs);
  HRESULT hr = S_OK;
  if (result == WAIT_OBJECT_0) {
    MBN_LOG_TRACE("CompletionEvent triggered.");
  } else if (result == WAIT_TIMEOUT) {
    MBN_LOG_ERROR("CompletionEvent timeout.");
    // WAIT_TIMEOUT is 258, so the caller gets 0x80070102, which FAILED recognises.
    hr = HRESULT_FROM_WIN32(WAIT_TIMEOUT);
  } else {
    // Read before the logging and ResetEvent, which may replace the thread's last error. A zero
    // error becomes E_FAIL, because HRESULT_FROM_WIN32(0) is S_OK and would pass for a completion.
    const DWORD error = platform::error::GetLastError();
    MBN_LOG_ERROR("CompletionEvent error %d - %s", error, Parvell::GetWin32ErrorStr(error));
    hr = error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  // Done on every outcome, so a signal seen here is not left for the next wait. A completion
  // arriving after a time-out can still set the event, which RequestAndWait's own reset clears.
  platform::sync::ResetEvent(event);
  return hr;
}

HRESULT CMBNDeviceServicesMgr::RequestAndWait(HANDLE event, const std::function<HRESULT()>& issue,
                                              const char* waitingNote) {
  // A signal left from an earlier request would end this wait at once. The reset has to come
  // before the request, since afterwards it could erase the signal of a fast completion.
  platform::sync::ResetEvent(event);
  HRESULT hr = S_OK;
  {
    std::lock_guard lock(m_requestsLock);
    hr = issue();
  }
  if (FAILED(hr)) return hr;
  if (waitingNote != nullptr) MBN_LOG_TRACE("%s", waitingNote);
  return WaitForCompletionEvent(event);
}

// An old data session is closed first, and the open request is sent only after that close has
// completed. Neither request enters the pending map.
bool CMBNDeviceServicesMgr::OpenDataSessionDSS(const std::shared_ptr<mbn::IMbnDeviceService>& service) {
  BOOL open = 0;
  HRESULT hr = service->get_IsDataSessionOpen(&open);
  if (FAILED(hr)) return false;
  ULONG requestId = 0;
  if (open) {
    MBN_LOG_TRACE("Command session is open; closeing previous session");
    hr = RequestAndWait(m_hCloseDataSessionCompleteEvent, [&] { return service->CloseDataSession(&requestId); });
    if (FAILED(hr)) {
      MBN_LOG_ERROR("Command session was already open; cannot proceed failed with: %x", hr);
      return false;
    }
  }
  hr = RequestAndWait(m_hOpenDataSessionCompleteEvent, [&] { return service->OpenDataSession(&requestId); });
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceService::OpenDataSessionDSS() failed with: %x", hr);
    return false;
  }
  return true;
}

// True means that the open request for the command session went out; the start command follows
// when OnOpenCommandSessionComplete runs. The writer is borrowed: StopTrace or a failed start
// drops the pointer without deleting it.
bool CMBNDeviceServicesMgr::StartTrace(const std::u16string& interfaceId, CTraceWriter* writer) {
  MBN_LOG_TRACE("**** StartTrace  pDeviceGUID(%S) ****", interfaceId.c_str());
  {
    std::lock_guard lock(m_writerLock);
    // Set before any request, so the first blocks of trace data already find the writer; TraceData
    // only counts blocks while it is null.
    m_traceWriter = writer;
  }
  if (StartTraceCommand(interfaceId)) return true;
  // The caller may delete a writer whose trace did not start: no block may reach it.
  std::lock_guard lock(m_writerLock);
  if (m_traceWriter == writer) m_traceWriter = nullptr;
  return false;
}

bool CMBNDeviceServicesMgr::StartTraceCommand(const std::u16string& interfaceId) {
  std::shared_ptr<mbn::IMbnDeviceService> service = GetTraceService(interfaceId);
  if (service == nullptr) return false;
  if (!OpenDataSessionDSS(service)) MBN_LOG_ERROR("OpenDataSessionDSS() failed; the trace start goes on");

  BOOL open = 0;
  HRESULT hr = service->get_IsCommandSessionOpen(&open);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceService::get_IsCommandSessionOpen() failed with: %x", hr);
    return false;
  }
  if (open) {
    MBN_LOG_TRACE("Command session is open; closeing previous session");
    // Whether or not the close went through, this start failed; the caller may start again.
    RequestAndWait(m_hCloseCommandSessionCompleteEvent,
                   [&] { return CloseCommandSessionLocked(service, kCommandTraceStart); });
    // Only a start that finds the command session closed goes on. After a completed close, the
    // next call reads open as 0 and requests a new session below.
    return false;
  }
  std::lock_guard lock(m_requestsLock);
  ULONG requestId = 0;
  hr = service->OpenCommandSession(&requestId);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceService::OpenCommandSession() failed with: %x", hr);
    return false;
  }
  m_pendingRequests[requestId] = PendingRequest{service, kCommandTraceStart};
  MBN_LOG_TRACE("**** End StartTrace commandRequestID(%d) ****", requestId);
  return true;
}

HRESULT CMBNDeviceServicesMgr::CloseDataSessionDSS(const std::shared_ptr<mbn::IMbnDeviceService>& service) {
  BOOL open = 0;
  HRESULT hr = service->get_IsDataSessionOpen(&open);
  // With no open data session there is nothing to wait for; the success code goes back and
  // StopTrace counts the step as done.
  if (FAILED(hr) || !open) return hr;
  ULONG requestId = 0;
  hr = RequestAndWait(m_hCloseDataSessionCompleteEvent, [&] { return service->CloseDataSession(&requestId); },
                      "Waiting for OnCloseSessionComplete to finish");
  if (FAILED(hr)) MBN_LOG_ERROR("IMbnDeviceService::CloseDataSessionDSS() failed with: %x", hr);
  return hr;
}

// Every step runs even when an earlier one failed (the sessions are closed and the writer is
// dropped whatever the modem did); the answer is true only when the modem confirmed them all.
bool CMBNDeviceServicesMgr::StopTrace(const std::u16string& interfaceId) {
  std::shared_ptr<mbn::IMbnDeviceService> service = GetTraceService(interfaceId);
  if (service == nullptr) return false;
  BOOL open = 0;
  const HRESULT hr = service->get_IsCommandSessionOpen(&open);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceService::get_IsCommandSessionOpen() failed with: %x", hr);
    return false;
  }
  if (!open) return false;

  const HRESULT stopped = RequestAndWait(m_hSetCommandCompleteEvent,
                                         [&] { return IssueServiceCommandLocked(service, kCommandTraceStop); });
  const HRESULT dataClosed = CloseDataSessionDSS(service);
  MBN_LOG_TRACE("Closeing trace session");
  const HRESULT commandClosed =
      RequestAndWait(m_hCloseCommandSessionCompleteEvent,
                     [&] { return CloseCommandSessionLocked(service, kCommandTraceStop); },
                     "Waiting for OnCloseSessionComplete to finish");

  // A block being written holds the writer's lock: dropping the writer waits for it.
  {
    std::lock_guard lock(m_writerLock);
    // From here on TraceData counts late blocks instead of writing them, so the caller may dispose
    // of the writer.
    m_traceWriter = nullptr;
  }
  // Checked only after all three steps have run; the first failure in their order is the one
  // logged. If the stop times out and both closes succeed, the log shows 80070102 and the answer
  // is false.
  for (const HRESULT step : {stopped, dataClosed, commandClosed}) {
    if (FAILED(step)) {
      MBN_LOG_ERROR("StopTrace failed with: %x", step);
      return false;
    }
  }
  return true;
}

HRESULT CMBNDeviceServicesMgr::IssueServiceCommandLocked(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                                                         int kind) {
  platform::sync::ResetEvent(m_hSetCommandCompleteEvent);
  ULONG requestId = 0;
  HRESULT hr = S_OK;
  if (kind == kCommandReboot) {
    hr = service->SetCommand(kSetCommandId, nullptr, &requestId);
  } else if (kind == kCommandTraceStart) {
    // While this is true, OnSetCommandComplete leaves the command session open, and StopTrace
    // needs that session to send the stop.
    m_traceOn = true;
    const int level = Parvell::GetTraceLevel();
    const std::u16string command = static_cast<std::u16string>(Parvell::GetTraceCommand());
    const std::optional<mbn::Bytes> payload = BuildTraceStartPayload(level, command);
    MBN_LOG_TRACE("IssueServiceCommand: Trace level:%d", level);
    if (level == kTraceLevelCommand) MBN_LOG_TRACE("IssueServiceCommand: Trace command: %S", command.c_str());
    // No payload means that the command text does not fit its buffer. Nothing is sent or recorded,
    // and OnOpenCommandSessionComplete closes the session on this error.
    if (!payload) {
      MBN_LOG_ERROR("IssueServiceCommand: Trace command of %d characters does not fit %d bytes",
                    static_cast<int>(command.size()), static_cast<int>(kTraceCommandBufferBytes));
      return E_INVALIDARG;
    }
    hr = service->SetCommand(kSetCommandId, &*payload, &requestId);
    MBN_LOG_TRACE("IssueServiceCommand: RequestID(%d), errCode(%d)", requestId, hr);
  } else {
    // Cleared first, so the completion of the stop no longer takes the branch that keeps the
    // session open.
    m_traceOn = false;
    const mbn::Bytes payload = TraceStopPayload();
    hr = service->SetCommand(kSetCommandId, &payload, &requestId);
    MBN_LOG_TRACE("IssueServiceCommand: RequestID(%d), errCode(%d)", requestId, hr);
  }
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnDeviceService::SetCommand(CommandID: %d) failed with: %x", kSetCommandId, hr);
    return hr;
  }
  // The completion and refusal handlers look the command up by this ID. The kind tells the refusal
  // handler whether it was the trace start, whose flag it then clears.
  m_pendingRequests[requestId] = PendingRequest{service, kind};
  return S_OK;
}

}  // namespace Korvo::Ostrand
