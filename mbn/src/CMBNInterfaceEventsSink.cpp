/*
 * Forwards the platform's interface events to the mediator, which learns of arriving and departing
 * interfaces and of changed interface information. Registration advises two connection points in
 * turn and keeps a separate advice record for each, which the later unadvise uses. Arrival and
 * removal send just the interface ID, while the information callbacks share one helper that sends
 * the ID together with the interface object. The remaining callbacks only log. An event to be
 * forwarded is dropped when its interface is null or gives no ID, and the platform still gets
 * S_OK.
 */
#include "DeviceLog.h"
#include "EventSinks.h"

namespace Korvo::Ostrand {
namespace {

using Registration = CSinkRegistration<CMBNInterfaceEventsSink>;

}  // namespace

void CMBNInterfaceEventsSink::Register(HRESULT* answer) {
  Registration::Register(answer, MBN_SINK_LOG_SITE(), [](CMBNInterfaceEventsSink& sink) {
    HRESULT hr = sink.Advise(MbnIid::IMbnInterfaceManagerEvents, sink.m_managerEvents,
                             {"CMBNInterfaceEventsSink::QueryInterface(IID_IMbnInterfaceManagerEvents) failed with: %x",
                              "IConnectionPoint<IMbnInterfaceManagerEvents>::Advise() failed with: %x"});
    // The second point is advised only after the first succeeded; otherwise the first failure is
    // what the registration receives.
    if (SUCCEEDED(hr)) {
      hr = sink.Advise(MbnIid::IMbnInterfaceEvents, sink.m_interfaceEvents,
                       {"CMBNInterfaceEventsSink::QueryInterface(IID_IMbnInterfaceEvents) failed with: %x",
                        "IConnectionPoint<IMbnInterfaceEvents>::Advise() failed with: %x"});
    }
    return hr;
  });
}

HRESULT CMBNInterfaceEventsSink::Advise(MbnIid iid, SinkAdvice& advice, const SinkAdviceTexts& texts) {
  const HRESULT hr = Registration::Advise(*this, iid, kMsgInterfaceConnectionPoint, advice, texts, MBN_SINK_LOG_SITE());
  return FAILED(hr) ? hr : S_OK;  // this sink answers S_OK for any success of the point's Advise
}

void CMBNInterfaceEventsSink::Unregister() {
  Registration::Unregister([](CMBNInterfaceEventsSink& sink) {
    // Each point was advised with its own record, so each has to be unadvised with that same
    // record.
    Registration::Unadvise(sink, sink.m_managerEvents);
    Registration::Unadvise(sink, sink.m_interfaceEvents);
  });
}

HRESULT CMBNInterfaceEventsSink::QueryInterface(MbnIid iid, void** object) {
  if (object == nullptr) return E_POINTER;
  switch (iid) {
    // IUnknown shares the pointer of the manager events, because COM requires one IUnknown
    // identity per object. The two event bases may lie at different addresses, so each interface
    // needs its own cast.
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
  // The caller receives a counted reference and has to release it; the failure paths above add
  // none.
  AddRef();
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::OnInterfaceArrival(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  std::u16string interfaceId;
  if (newInterface == nullptr || FAILED(newInterface->get_InterfaceID(&interfaceId))) return S_OK;
  MBN_LOG_TRACE("Device added, GUID: %S", interfaceId.c_str());
  // The string is local, so its address is good only during this call; a receiver has to copy an
  // ID it wants to keep.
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
  // The ID starts empty and is filled in place by get_InterfaceID; if that fails, the event is
  // dropped before the log line and the message.
  PAYLOAD_INTERFACEINFOAVAILABLE payload{{}, mbnInterface};
  if (FAILED(mbnInterface->get_InterfaceID(&payload.interfaceId))) return S_OK;
  MBN_LOG_TRACE("%s, GUID: %S", callback, payload.interfaceId.c_str());
  m_mediator->Receive(message, &payload);
  return S_OK;
}

HRESULT CMBNInterfaceEventsSink::OnInterfaceCapabilityAvailable(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  // OnReadyStateChange and OnHomeProviderAvailable send this same message, so the receiver cannot
  // tell from it which callback fired; the name passed here serves the log.
  return ForwardInterfaceInfo("OnInterfaceCapabilityAvailable", kMsgInterfaceInfoAvailable, newInterface);
}

HRESULT CMBNInterfaceEventsSink::OnReadyStateChange(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  return ForwardInterfaceInfo("OnReadyStateChange", kMsgInterfaceInfoAvailable, newInterface);
}

HRESULT CMBNInterfaceEventsSink::OnHomeProviderAvailable(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  return ForwardInterfaceInfo("OnHomeProviderAvailable", kMsgInterfaceInfoAvailable, newInterface);
}

HRESULT CMBNInterfaceEventsSink::OnSubscriberInformationChange(const std::shared_ptr<mbn::IMbnInterface>& newInterface) {
  // Subscriber changes have a message of their own, which lets the mediator treat them apart from
  // the other three callbacks.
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
