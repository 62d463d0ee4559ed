/*
 * Carries out the trace commands: ProcessCmd picks a handler by the command's code and then gives
 * the command object back. Results go to the front end as UI events carrying prmResult. The
 * running trace is the logger in m_pTraceLogger, where null means that no trace runs, and the mail
 * thread is reached through its own singleton. Device, trace and mail notifications arrive as
 * cmdNotify commands and so take their turn with the user's commands, which lets the handlers use
 * m_pTraceLogger without a lock.
 */
#include "CTraceDispatch.h"

#include "CDeviceMgr.h"
#include "CEmail.h"
#include "CTraceLogger.h"
#include "SingletonSlot.h"
#include "SollwickLog.h"
#include "TraceLibraryTimings.h"

namespace {

// The trace stop reasons of uiTraceStopped.
constexpr int kStoppedByCommand = 0;
constexpr int kStoppedNoReason = 1;
constexpr int kStoppedDeviceRemoved = 4;

// uiTraceStarted results.
constexpr int kStarted = 0;
constexpr int kNoLogger = 1;
constexpr int kNotStarted = -3;

SingletonSlot<CTraceDispatch> g_instance;

// The integer parameter under `key`, or `absent`.
int IntParam(const DispatchObj* obj, int key, int absent) {
  CParmObj value;
  return obj->GetParam(key, &value) ? value.GetIntValue() : absent;
}

}  // namespace

CTraceDispatch* CTraceDispatch::GetInstance() {
  return g_instance.GetOrMake([] { return new CTraceDispatch(); });
}

CTraceDispatch* CTraceDispatch::Existing() { return g_instance.Get(); }

// Taken out first: a logger or mail thread that ends meanwhile reports to no one.
void CTraceDispatch::DeleteInstance() { delete g_instance.Take(); }

CTraceDispatch::CTraceDispatch() : CDispatchHandler(GetTraceLibraryTimings().dispatcherStartPauseMs) { Start(); }

CTraceDispatch::~CTraceDispatch() {
  // Has to come first: commands still queued may start or stop a trace, so m_pTraceLogger is
  // settled only after the drain, and ProcessCmd needs this object still whole.
  StopAndDrain();
  // A trace still running when the dispatcher goes must not write on into a writer it frees.
  if (m_pTraceLogger != nullptr) {
    delete m_pTraceLogger;
    m_pTraceLogger = nullptr;
  }
  // Existing is asked so that shutting down does not create a mail object just to delete it.
  if (CEmail* mail = CEmail::Existing()) {
    mail->StopThread();
    CEmail::DeleteInstance();
  }
}

void CTraceDispatch::ProcessCmd(DispatchObj* obj) {
  switch (obj->GetCode()) {
    case cmdDetectDevice:
      DetectDevice();
      break;
    case cmdGetDeviceInfo:
      GetDeviceInfo();
      break;
    case cmdStartTrace:
      StartTrace(obj);
      break;
    case cmdStopTrace:
      StopTrace(obj);
      break;
    case cmdSetTraceLevel:
    case cmdChangeTraceLocation:
      break;
    case cmdEmailTraceLogs:
      EmailTraceLogs(obj);
      break;
    case cmdStopEmail:
      StopEmail(obj);
      break;
    case cmdNotify:
      OnNotify(obj);
      break;
    case cmdDispatchError:
      OnError(obj);
      break;
    default:
      SOLLWICK_LOG_ERROR("Not a valid Event Id - %d", obj->GetCode());
      break;
  }
  // Reached for unknown codes too. The object is cleared and given back here, so a handler must
  // take what it needs from it and keep no pointer to it.
  obj->Clear();
  ReleaseCmdDispatchObj(obj);
}

// The result of the load is not needed here: GetDeviceInfo asks for the manager again and reports
// -1 when there is none.
void CTraceDispatch::DetectDevice() {
  Sollwick::LoadDeviceMgr();
  GetDeviceInfo();
}

void CTraceDispatch::GetDeviceInfo() {
  DEVICE_INFORMATION info;
  bool ok = false;
  if (CDeviceMgr* adapter = CDeviceMgr::GetInstance()) {
    ok = adapter->GetDeviceInformation(&info);
  } else {
    SOLLWICK_LOG_ERROR("Device Manager is not initialized.");
  }
  DispatchObj* event = GetUIDispatchObject();
  if (event == nullptr) return;
  event->SetCode(uiDeviceInformation);
  // The device fields are set only on success, so a receiver has to look at prmResult before it
  // reads them.
  if (ok) {
    event->SetParam(prmModel, info.m_Model);
    event->SetParam(prmFwField1, info.m_FirmwareInfo);
    event->SetParam(prmDeviceId, info.m_DeviceId);
    event->SetParam(prmProviderName, info.m_ProviderName);
    event->SetParam(prmProviderCountry, info.m_ProviderCountry);
    event->SetParam(prmProviderId, info.m_ProviderId);
    event->SetParam(prmTraceFormat, info.m_TraceFormat);
  }
  event->SetParam(prmResult, ok ? 0 : -1);
  SendUIDispatchEvent(event, false);
}

// kStarted means only that the logger's thread was started; the file and the device trace are
// opened later on that thread.
void CTraceDispatch::StartTrace(DispatchObj* obj) {
  int result = kStarted;
  if (m_pTraceLogger != nullptr) {
    // The running trace is kept: a second start is only refused.
    SOLLWICK_LOG_ERROR("A trace is running already; the start is refused");
    result = kNotStarted;
  } else if ((m_pTraceLogger = CTraceLogger::GetInstance()) == nullptr) {
    SOLLWICK_LOG_ERROR("Could not allocate CTraceLogger()");
    result = kNoLogger;
  } else {
    CParmObj path;
    // The name must be set before StartThread, because Run reads it as soon as the thread begins.
    // Without prmText the logger makes up a name of its own.
    if (obj->GetParam(prmText, &path)) m_pTraceLogger->SetFileName(path);
    if (m_pTraceLogger->StartThread()) {
      m_bTraceStarted = true;
    } else {
      // A logger left behind here would make each later start look like a second one and be
      // refused.
      delete m_pTraceLogger;
      m_pTraceLogger = nullptr;
      result = kNotStarted;
    }
  }
  SendResult(uiTraceStarted, result);
}

void CTraceDispatch::StopTrace(DispatchObj* /*obj*/) {
  if (m_pTraceLogger == nullptr) return;
  StopTraceWithReason(kStoppedByCommand);
}

// The event goes out after the logger's destructor has run, so its thread has ended by then. With
// no trace running nothing is sent: a device removed after a stop by command brings no second
// uiTraceStopped.
void CTraceDispatch::StopTraceWithReason(int reason) {
  if (m_pTraceLogger == nullptr) return;
  // The logger stops the device trace before it lets its writer go.
  delete m_pTraceLogger;
  m_pTraceLogger = nullptr;
  m_bTraceStarted = false;
  SOLLWICK_LOG_TRACE("Trace stopped, reason %d", reason);
  SendResult(uiTraceStopped, reason);
}

void CTraceDispatch::OnNotify(DispatchObj* obj) {
  CParmObj event;
  if (!obj->GetParam(prmEvent, &event)) return;
  switch (event.GetIntValue()) {
    case eDeviceArrived:
      GetDeviceInfo();
      break;
    case eDeviceRemoved:
      // The trace is ended first, so the front end gets uiTraceStopped with reason 4 before the
      // device information that follows the removal.
      StopTraceWithReason(kStoppedDeviceRemoved);
      GetDeviceInfo();
      break;
    case eStopTraceRequest:
    case eTraceError:
      StopTraceWithReason(IntParam(obj, prmResult, kStoppedNoReason));
      break;
    case eEmailFinished:
      StopEmail(obj);
      break;
    default:
      break;
  }
}

void CTraceDispatch::EmailTraceLogs(DispatchObj* obj) {
  CEmail* mail = CEmail::GetInstance();
  // There is one mail object per process, so its file and window may be changed only while its
  // thread is not running.
  if (mail->IsRunning()) {
    SOLLWICK_LOG_ERROR("A mail is being sent; this one is refused");
    return;
  }
  CParmObj file;
  if (obj->GetParam(prmText, &file)) mail->SetSingleFile(file);
  mail->SetOwnerWindow(GetWinHandle());
  mail->StartThread();
}

// Serves both the stop command and the mail thread's own finish. The event is sent even when no
// mail object exists, with 0 when prmResult is absent. Deleting the object last gives the next
// mail a fresh one, without the single file set for this one.
void CTraceDispatch::StopEmail(DispatchObj* obj) {
  if (CEmail* mail = CEmail::Existing()) mail->StopThread();
  SendResult(uiEmailFinished, IntParam(obj, prmResult, 0));
  CEmail::DeleteInstance();
}

void CTraceDispatch::OnError(DispatchObj* obj) { ErrorNotify(eTraceError, IntParam(obj, prmResult, 0)); }

void CTraceDispatch::SendResult(int uiEvent, int result) {
  DispatchObj* event = GetUIDispatchObject();
  // Without an event object the result is dropped and the caller is not told.
  if (event == nullptr) return;
  event->SetCode(uiEvent);
  event->SetParam(prmResult, result);
  SendUIDispatchEvent(event, false);
}
