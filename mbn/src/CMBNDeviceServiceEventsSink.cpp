/*
 * Turns the modem's device-service callbacks into mediator messages and signalled completion
 * events. For command sessions and commands, the callback first passes the request ID to the
 * mediator, which leads to the manager's list of pending requests, and then sets the event.
 * Data-session callbacks only set their event, since those requests are not recorded as pending.
 * Blocks of trace data go to the mediator without an event, and the remaining callbacks just log.
 */
#include "CompletionEvents.h"
#include "DeviceLog.h"
#include "EventSinks.h"
#include "platform/sync/wait.h"

namespace Korvo::Ostrand {
namespace {

using Registration = CSinkRegistration<CMBNDeviceServiceEventsSink>;

}  // namespace

CMBNDeviceServiceEventsSink::CMBNDeviceServiceEventsSink()
    : m_hOpenCommandSessionCompleteEvent(OpenCompletionEvent(kOpenCommandSessionCompleteEvent)),
      m_hSetCommandCompleteEvent(OpenCompletionEvent(kSetCommandCompleteEvent)),
      m_hCloseCommandSessionCompleteEvent(OpenCompletionEvent(kCloseCommandSessionCompleteEvent)),
      m_hOpenDataSessionCompleteEvent(OpenCompletionEvent(kOpenDataSessionCompleteEvent)),
      m_hCloseDataSessionCompleteEvent(OpenCompletionEvent(kCloseDataSessionCompleteEvent)) {}

CMBNDeviceServiceEventsSink::~CMBNDeviceServiceEventsSink() {
  CloseCompletionEvent(m_hOpenCommandSessionCompleteEvent);
  CloseCompletionEvent(m_hSetCommandCompleteEvent);
  CloseCompletionEvent(m_hCloseCommandSessionCompleteEvent);
  CloseCompletionEvent(m_hOpenDataSessionCompleteEvent);
  CloseCompletionEvent(m_hCloseDataSessionCompleteEvent);
}

void CMBNDeviceServiceEventsSink::Register(HRESULT* answer) {
  // OnRegisterForDeviceServicesEvents
  Registration::RegisterOne(answer, MBN_SINK_LOG_SITE(), MbnIid::IMbnDeviceServicesEvents, kMsgDeviceServicesConnectionPoint,
                            {"CMBNDeviceServiceEventsSink::QueryInterface(IID_IMbnDeviceServicesEvents) failed with: %x",
                             "IConnectionPoint<IMbnDeviceServicesEvents>::Advise() failed with: %x"});
}

void CMBNDeviceServiceEventsSink::Unregister() { Registration::UnregisterOne(); }

// This sink serves a single event interface, so the shared template can answer the query;
// CMBNInterfaceEventsSink, with two interfaces, needs its own switch.
HRESULT CMBNDeviceServiceEventsSink::QueryInterface(MbnIid iid, void** object) {
  return Registration::QueryInterface<mbn::IMbnDeviceServicesEvents>(*this, MbnIid::IMbnDeviceServicesEvents, iid,
                                                                      object);
}

HRESULT CMBNDeviceServiceEventsSink::OnOpenCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&,
                                                                  HRESULT status, ULONG requestID) {
  MBN_LOG_TRACE("OnOpenCommandSessionComplete: RequestID(%d)", requestID);
  // This message makes the manager send the command, reboot or trace start, for which the session
  // was opened. The ID is passed by address and is valid only during the call.
  m_mediator->Receive(kMsgCommandSessionOpened, &requestID);
  platform::sync::SetEvent(m_hOpenCommandSessionCompleteEvent);
  return status;
}

HRESULT CMBNDeviceServiceEventsSink::OnCloseCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&,
                                                                   HRESULT status, ULONG requestID) {
  MBN_LOG_TRACE("OnCloseCommandSessionComplete: RequestID(%d), pStatus(%08x)", requestID, status);
  // The pending entry is erased through this message before the event is set, so a thread woken by
  // the close no longer finds the request recorded.
  m_mediator->Receive(kMsgCommandSessionClosed, &requestID);
  platform::sync::SetEvent(m_hCloseCommandSessionCompleteEvent);
  return S_OK;
}

HRESULT CMBNDeviceServiceEventsSink::OnSetCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, ULONG,
                                                          const mbn::Bytes*, HRESULT status, ULONG requestID) {
  MBN_LOG_TRACE("OnSetCommandComplete: RequestID(%d), pStatus(%08x)", requestID, status);
  // The refusal goes out ahead of the completion message: its handler removes the pending request,
  // closes the session and reports the error to the dispatcher. A "not supported" status is
  // reported as a trace that did not start, any other failure as a generic one.
  if (FAILED(status)) {
    m_mediator->Receive(status == mbn::E_MBN_NOT_SUPPORTED_HR ? kMsgSetCommandTraceNotStarted
                                                               : kMsgSetCommandGenericFailure,
                        &requestID);
  }
  m_mediator->Receive(kMsgSetCommandComplete, &requestID);
  // Set after success and failure alike, so StopTrace does not sit out its whole time-out when the
  // modem refuses the command.
  platform::sync::SetEvent(m_hSetCommandCompleteEvent);
  return status;
}

HRESULT CMBNDeviceServiceEventsSink::OnOpenDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&,
                                                               HRESULT status, ULONG requestID) {
  MBN_LOG_TRACE("OnOpenDataSessionComplete: RequestID(%d), pStatus(%08x)", requestID, status);
  // OpenDataSessionDSS keeps no pending entry, so the event alone ends its wait. It is set
  // whatever the status, which ends the wait at once on a failed open too.
  platform::sync::SetEvent(m_hOpenDataSessionCompleteEvent);
  return S_OK;
}

HRESULT CMBNDeviceServiceEventsSink::OnCloseDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&,
                                                                HRESULT status, ULONG requestID) {
  MBN_LOG_TRACE("OnCloseDataSessionComplete: RequestID(%d), pStatus(%08x)", requestID, status);
  platform::sync::SetEvent(m_hCloseDataSessionCompleteEvent);
  return S_OK;
}

HRESULT CMBNDeviceServiceEventsSink::OnReadData(const std::shared_ptr<mbn::IMbnDeviceService>&,
                                                const mbn::Bytes* deviceServiceData) {
  // The cast is needed because the mediator's parameter is not const; TraceData takes the block as
  // const and either writes it out or counts it as unsent.
  m_mediator->Receive(kMsgTraceData, const_cast<mbn::Bytes*>(deviceServiceData));
  return S_OK;
}

HRESULT CMBNDeviceServiceEventsSink::OnEventNotification(const std::shared_ptr<mbn::IMbnDeviceService>&, ULONG,
                                                         const mbn::Bytes* deviceServiceData) {
  // Notifications use the same message as data-session reads, so the trace writer cannot tell the
  // two apart.
  m_mediator->Receive(kMsgTraceData, const_cast<mbn::Bytes*>(deviceServiceData));
  return S_OK;
}

HRESULT CMBNDeviceServiceEventsSink::OnQuerySupportedCommandsComplete(const std::shared_ptr<mbn::IMbnDeviceService>&,
                                                                      const std::vector<ULONG>*, HRESULT,
                                                                      ULONG requestID) {
  // The manager neither records nor waits for requests of this kind, so logging the ID is enough.
  MBN_LOG_TRACE("OnQuerySupportedCommandsComplete: RequestID(%d)", requestID);
  return S_OK;
}

HRESULT CMBNDeviceServiceEventsSink::OnQueryCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, ULONG,
                                                            const mbn::Bytes*, HRESULT, ULONG requestID) {
  MBN_LOG_TRACE("OnQueryCommandComplete: RequestID(%d)", requestID);
  return S_OK;
}

HRESULT CMBNDeviceServiceEventsSink::OnWriteDataComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT,
                                                         ULONG requestID) {
  MBN_LOG_TRACE("OnWriteDataComplete: RequestID(%d)", requestID);
  return S_OK;
}

HRESULT CMBNDeviceServiceEventsSink::OnInterfaceStateChange(const std::u16string& interfaceID,
                                                            mbn::MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) {
  MBN_LOG_TRACE("OnInterfaceStateChange: GUID(%S), state(%d)", interfaceID.c_str(), static_cast<int>(stateChange));
  return S_OK;
}

}  // namespace Korvo::Ostrand
