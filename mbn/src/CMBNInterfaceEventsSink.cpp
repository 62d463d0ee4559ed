#include <mutex>

#include "DeviceLog.h"
#include "EventSinks.h"

namespace Korvo::Ostrand {
namespace {

std::mutex g_lock;
CMBNInterfaceEventsSink* g_sink = nullptr;

}  // namespace

void CMBNInterfaceEventsSink::Register(HRESULT* answer) {
  if (answer == nullptr) {
    MBN_LOG_ERROR("pPayLoad is not of type HRESULT");
    return;
  }
  std::unique_lock lock(g_lock);
  if (g_sink == nullptr) g_sink = new CMBNInterfaceEventsSink();
  CMBNInterfaceEventsSink* sink = g_sink;
  sink->m_mediator = CMBNDeviceMediator::GetInstance();
  if (sink->m_mediator == nullptr) {
    MBN_LOG_ERROR("CMBNDeviceMediator::GetInstance() returned NULL!");
    lock.unlock();
    Unregister();
    return;
  }
  HRESULT hr = sink->Advise(MbnIid::IMbnInterfaceManagerEvents, sink->m_managerEventsPoint, sink->m_managerEventsCookie,
                            "IMbnInterfaceManagerEvents");
  if (SUCCEEDED(hr)) {
    hr = sink->Advise(MbnIid::IMbnInterfaceEvents, sink->m_interfaceEventsPoint, sink->m_interfaceEventsCookie,
                      "IMbnInterfaceEvents");
  }
  *answer = hr;
}

HRESULT CMBNInterfaceEventsSink::Advise(MbnIid iid, std::shared_ptr<IConnectionPoint>& point, DWORD& cookie,
                                        const char* name) {
  if (point != nullptr) return S_OK;  // already advised
  PAYLOAD_GETCONNECTIONPOINT payload{iid, nullptr};
  m_mediator->Receive(kMsgInterfaceConnectionPoint, &payload);
  if (payload.connectionPoint == nullptr) return E_FAIL;
  void* events = nullptr;
  HRESULT hr = QueryInterface(iid, &events);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("CMBNInterfaceEventsSink::QueryInterface(IID_%s) failed with: %x", name, hr);
    return hr;
  }
  hr = payload.connectionPoint->Advise(events, &cookie);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IConnectionPoint<%s>::Advise() failed with: %x", name, hr);
    Release();
    return hr;
  }
  point = payload.connectionPoint;
  return S_OK;
}

void CMBNInterfaceEventsSink::Unregister() {
  CMBNInterfaceEventsSink* sink = nullptr;
  {
    std::lock_guard lock(g_lock);
    sink = g_sink;
    g_sink = nullptr;
  }
  if (sink == nullptr) return;
  // Unadvise returns once no callback to the sink is running, so it may go right after.
  sink->Unadvise();
  delete sink;
}

void CMBNInterfaceEventsSink::Unadvise() {
  if (m_managerEventsPoint != nullptr) {
    m_managerEventsPoint->Unadvise(m_managerEventsCookie);
    m_managerEventsPoint.reset();
    Release();
  }
  if (m_interfaceEventsPoint != nullptr) {
    m_interfaceEventsPoint->Unadvise(m_interfaceEventsCookie);
    m_interfaceEventsPoint.reset();
    Release();
  }
}

HRESULT CMBNInterfaceEventsSink::QueryInterface(MbnIid iid, void** object) {
  if (object == nullptr) return E_POINTER;
  switch (iid) {
    case MbnIid::IUnknown:
    case MbnIid::IMbnInterfaceManagerEvents:
      *object = static_cast<mbn::IMbnInterfaceManagerEvents*>(this);
      break;
    case MbnIid::IMbnInterfaceEvents:
      *object = static_cast<mbn::IMbnInterfaceEvents*>(this);
      break;
    default:
      *object = nullptr;
      return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::OnInterfaceArrival(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  std::u16string interfaceId;
  if (newInterface == nullptr || FAILED(newInterface->get_InterfaceID(&interfaceId))) return S_OK;
  MBN_LOG_TRACE("Device added, GUID: %S", interfaceId.c_str());
  m_mediator->Receive(kMsgInterfaceArrival, &interfaceId);
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::OnInterfaceRemoval(const std::shared_ptr<mbn::IMbnInterface>& oldInterface) {
  std::u16string interfaceId;
  if (oldInterface == nullptr || FAILED(oldInterface->get_InterfaceID(&interfaceId))) return S_OK;
  MBN_LOG_TRACE("Device removed, GUID: %S", interfaceId.c_str());
  m_mediator->Receive(kMsgInterfaceRemoval, &interfaceId);
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::ForwardInterfaceInfo(const char* callback, int message,
                                                      const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  if (mbnInterface == nullptr) {
    MBN_LOG_ERROR("%s: pInterface is NULL!", callback);
    return S_OK;
  }
  PAYLOAD_INTERFACEINFOAVAILABLE payload{{}, mbnInterface};
  if (FAILED(mbnInterface->get_InterfaceID(&payload.interfaceId))) return S_OK;
  MBN_LOG_TRACE("%s, GUID: %S", callback, payload.interfaceId.c_str());
  m_mediator->Receive(message, &payload);
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::OnInterfaceCapabilityAvailable(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  return ForwardInterfaceInfo("OnInterfaceCapabilityAvailable", kMsgInterfaceInfoAvailable, newInterface);
}

HRESULT CMBNInterfaceEventsSink::OnReadyStateChange(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  return ForwardInterfaceInfo("OnReadyStateChange", kMsgInterfaceInfoAvailable, newInterface);
}

HRESULT CMBNInterfaceEventsSink::OnHomeProviderAvailable(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  return ForwardInterfaceInfo("OnHomeProviderAvailable", kMsgInterfaceInfoAvailable, newInterface);
}

HRESULT CMBNInterfaceEventsSink::OnSubscriberInformationChange(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  return ForwardInterfaceInfo("OnSubscriberInformationChange", kMsgSubscriberInfoChanged, newInterface);
}

HRESULT CMBNInterfaceEventsSink::OnEmergencyModeChange(const std::shared_ptr<mbn::IMbnInterface>&) {
  MBN_LOG_TRACE("On Emergency Mode Change");
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::OnPreferredProvidersChange(const std::shared_ptr<mbn::IMbnInterface>&) {
  MBN_LOG_TRACE("On Preferred Providers Change");
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::OnSetPreferredProvidersComplete(const std::shared_ptr<mbn::IMbnInterface>&, ULONG,
                                                                 HRESULT) {
  MBN_LOG_TRACE("On Set PreferredProviders Complete");
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::OnScanNetworkComplete(const std::shared_ptr<mbn::IMbnInterface>&, ULONG, HRESULT) {
  MBN_LOG_TRACE("On ScanNetwork complete");
  return S_OK;
}

}  // namespace Korvo::Ostrand
