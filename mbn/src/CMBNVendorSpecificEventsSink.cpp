/*
 * Takes the platform's vendor-specific callbacks and hands them to the mediator as messages.
 * Registration and interface lookup go through the shared CSinkRegistration helper, so Register
 * comes before the first callback and Unregister ends them. Both callbacks ignore the operation
 * object and answer S_OK, whatever became of the message.
 */
#include "DeviceLog.h"
#include "EventSinks.h"

namespace Korvo::Ostrand {
namespace {

using Registration = CSinkRegistration<CMBNVendorSpecificEventsSink>;

}  // namespace

void CMBNVendorSpecificEventsSink::Register(HRESULT* answer) {
  // OnRegisterForVendorSpecificEvents
  Registration::RegisterOne(answer, MBN_SINK_LOG_SITE(), MbnIid::IMbnVendorSpecificEvents, kMsgInterfaceConnectionPoint,
                            {"CMBNDeviceInterfaceEventsSink::QueryInterface(IID_IMbnVendorSpecificEvents) failed with: %x",
                             "IConnectionPoint<IMbnVendorSpecificEvents>::Advise() failed with: %x"});
}

void CMBNVendorSpecificEventsSink::Unregister() { Registration::UnregisterOne(); }

HRESULT CMBNVendorSpecificEventsSink::QueryInterface(MbnIid iid, void** object) {
  return Registration::QueryInterface<mbn::IMbnVendorSpecificEvents>(*this, MbnIid::IMbnVendorSpecificEvents, iid,
                                                                      object);
}

HRESULT CMBNVendorSpecificEventsSink::OnSetVendorSpecificComplete(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>&,
                                                                  const mbn::Bytes* vendorSpecificData, ULONG requestID) {
  MBN_LOG_TRACE("OnSetVendorSpecificComplete(): RequestID(%d)", requestID);
  // The payload lives on this stack frame and only points at the reply bytes, so a receiver that
  // needs them after Receive returns must copy them, as OnVendorSpecificComplete does.
  PAYLOAD_VENDORSPECIFICCOMPLETE payload{requestID, vendorSpecificData};
  m_mediator->Receive(kMsgVendorSpecificComplete, &payload);
  return S_OK;
}

HRESULT CMBNVendorSpecificEventsSink::OnEventNotification(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>&,
                                                          const mbn::Bytes* vendorSpecificData) {
  // Null data is passed on unchanged.
  m_mediator->Receive(kMsgTraceData, const_cast<mbn::Bytes*>(vendorSpecificData));
  MBN_LOG_TRACE("OnEventNotification");
  return S_OK;
}

}  // namespace Korvo::Ostrand
