// The mediator through which every part of the device library talks to the others: the
// manager, the event sinks and the extensions. Messages and their payload records below; the
// receiver writes its answer into the record.
#pragma once

#include <memory>
#include <string>

#include "Mendrake/Interfaces.h"
#include "MbnDevice/ConnectionPoint.h"
#include "platform/mbn/api/objects.h"

namespace Korvo::Ostrand {

enum MediatorMessage : int {
  kMsgInterfaceArrival = 0,             // std::u16string* interface id
  kMsgInterfaceRemoval = 1,             // std::u16string* interface id
  kMsgInterfaceInfoAvailable = 2,       // PAYLOAD_INTERFACEINFOAVAILABLE*
  kMsgSubscriberInfoChanged = 3,        // PAYLOAD_INTERFACEINFOAVAILABLE*
  kMsgRegisterInterfaceEvents = 4,      // HRESULT* answer
  kMsgUnregisterInterfaceEvents = 5,    // none
  kMsgVendorSpecificComplete = 6,       // PAYLOAD_VENDORSPECIFICCOMPLETE*
  kMsgRegisterVendorEvents = 7,         // HRESULT* answer
  kMsgUnregisterVendorEvents = 8,       // none
  kMsgDeviceServicesConnectionPoint = 9,  // PAYLOAD_GETCONNECTIONPOINT*
  kMsgCommandSessionOpened = 10,        // ULONG* request id
  kMsgSetCommandComplete = 11,          // ULONG* request id
  kMsgCommandSessionClosed = 12,        // ULONG* request id
  kMsgRegisterDeviceServicesEvents = 13,  // HRESULT* answer
  kMsgUnregisterDeviceServicesEvents = 14,  // none
  kMsgDeviceIdentified = 15,            // std::u16string* interface id
  kMsgInterfaceConnectionPoint = 16,    // PAYLOAD_GETCONNECTIONPOINT*
  kMsgDeviceMbnInterface = 17,          // PAYLOAD_DEVICEMBNINTERFACE*
  kMsgQueryInterface = 18,              // PAYLOAD_QUERYINTERFACE*
  kMsgRelayFlag = 19,                   // int* flag
  kMsgTraceData = 20,                   // const mbn::Bytes* data
  kMsgSetCommandTraceNotStarted = 21,   // ULONG* request id
  kMsgSetCommandGenericFailure = 22,    // ULONG* request id
};

struct PAYLOAD_INTERFACEINFOAVAILABLE {
  std::u16string interfaceId;
  std::shared_ptr<mbn::IMbnInterface> mbnInterface;
};

struct PAYLOAD_GETCONNECTIONPOINT {
  MbnIid iid = MbnIid::IUnknown;
  std::shared_ptr<IConnectionPoint> connectionPoint;  // answer
};

struct PAYLOAD_DEVICEMBNINTERFACE {
  std::u16string interfaceId;
  std::shared_ptr<mbn::IMbnInterface> mbnInterface;  // answer
};

struct PAYLOAD_QUERYINTERFACE {
  std::u16string interfaceId;
  MbnIid iid = MbnIid::IUnknown;
  std::shared_ptr<mbn::IMbnVendorSpecificOperation> vendorSpecific;  // answer for its IID
};

struct PAYLOAD_VENDORSPECIFICCOMPLETE {
  ULONG requestId = 0;
  const mbn::Bytes* data = nullptr;
};

class CMBNDeviceMediator final : public Interfaces::Mendrake::IParvellMediator {
 public:
  // The process's mediator, created on first use.
  static CMBNDeviceMediator* GetInstance();
  static void DeleteInstance();

  // Messages above 22 are ignored (0).
  int Receive(int message, void* payload) override;

 private:
  CMBNDeviceMediator() = default;
  ~CMBNDeviceMediator() = default;
};

}  // namespace Korvo::Ostrand
