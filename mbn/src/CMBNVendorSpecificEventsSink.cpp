#include <mutex>

#include "DeviceLog.h"
#include "EventSinks.h"

namespace Korvo::Ostrand {
namespace {

std::mutex g_lock;
CMBNVendorSpecificEventsSink* g_sink = nullptr;

}  // namespace

void CMBNVendorSpecificEventsSink::Register(HRESULT* answer) {
  if (answer == nullptr) {
    MBN_LOG_ERROR("pPayLoad is not of type HRESULT");
    return;
  }
  std::unique_lock lock(g_lock);
  if (g_sink == nullptr) g_sink = new CMBNVendorSpecificEventsSink();
  CMBNVendorSpecificEventsSink* sink = g_sink;
  sink->m_mediator = CMBNDeviceMediator::GetInstance();
  if (sink->m_mediator == nullptr) {
    MBN_LOG_ERROR("CMBNDeviceMediator::GetInstance() returned NULL!");
    lock.unlock();
    Unregister();
    return;
  }
  if (sink->m_point != nullptr) {
    *answer = S_OK;
    return;
  }
  // OnRegisterForVendorSpecificEvents
  PAYLOAD_GETCONNECTIONPOINT payload{MbnIid::IMbnVendorSpecificEvents, nullptr};
  sink->m_mediator->Receive(kMsgInterfaceConnectionPoint, &payload);
  if (payload.connectionPoint == nullptr) {
    *answer = E_FAIL;
    return;
  }
  void* events = nullptr;
  HRESULT hr = sink->QueryInterface(MbnIid::IMbnVendorSpecificEvents, &events);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("CMBNDeviceInterfaceEventsSink::QueryInterface(IID_IMbnVendorSpecificEvents) failed with: %x", hr);
    *answer = hr;
    return;
  }
  hr = payload.connectionPoint->Advise(events, &sink->m_cookie);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IConnectionPoint<IMbnVendorSpecificEvents>::Advise() failed with: %x", hr);
    sink->Release();
  } else {
    sink->m_point = payload.connectionPoint;
  }
  *answer = hr;
}

void CMBNVendorSpecificEventsSink::Unregister() {
  CMBNVendorSpecificEventsSink* sink = nullptr;
  {
    std::lock_guard lock(g_lock);
    sink = g_sink;
    g_sink = nullptr;
  }
  if (sink == nullptr) return;
  if (sink->m_point != nullptr) {
    sink->m_point->Unadvise(sink->m_cookie);
    sink->m_point.reset();
    sink->Release();
  }
  delete sink;
}

HRESULT CMBNVendorSpecificEventsSink::QueryInterface(MbnIid iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid != MbnIid::IUnknown && iid != MbnIid::IMbnVendorSpecificEvents) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<mbn::IMbnVendorSpecificEvents*>(this);
  AddRef();
  return S_OK;
}

HRESULT CMBNVendorSpecificEventsSink::OnSetVendorSpecificComplete(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>&,
                                                                  const mbn::Bytes* vendorSpecificData, ULONG requestID) {
  MBN_LOG_TRACE("OnSetVendorSpecificComplete(): RequestID(%d)", requestID);
  PAYLOAD_VENDORSPECIFICCOMPLETE payload{requestID, vendorSpecificData};
  m_mediator->Receive(kMsgVendorSpecificComplete, &payload);
  return S_OK;
}

HRESULT CMBNVendorSpecificEventsSink::OnEventNotification(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>&,
                                                          const mbn::Bytes* vendorSpecificData) {
  m_mediator->Receive(kMsgTraceData, const_cast<mbn::Bytes*>(vendorSpecificData));
  MBN_LOG_TRACE("OnEventNotification");
  return S_OK;
}

}  // namespace Korvo::Ostrand
