// Message routing between the manager, the sinks and the extensions.
#include "MbnDevice/CMBNDeviceMediator.h"

#include <mutex>

#include "CMBNDeviceServicesMgr.h"
#include "CMBNVendorSpecificOpMgr.h"
#include "DeviceLog.h"
#include "EventSinks.h"
#include "MbnDevice/CMBNDeviceManager.h"
#include "MediatorTap.h"

namespace Korvo::Ostrand {
namespace {

// Receive drops numbers above this one, so a message added after it needs this constant raised as
// well.
constexpr int kLastMessage = kMsgSetCommandGenericFailure;

// Guards both the mediator pointer and the tap.
std::mutex g_lock;
CMBNDeviceMediator* g_mediator = nullptr;
MediatorTap g_tap;

// Tests for null alone; the type name is just for the log. The casts in Receive rely on each
// sender pairing its message with the payload type used in that case.
bool Present(const void* payload, const char* type) {
  if (payload == nullptr) MBN_LOG_ERROR("pPayLoad is not of type %s", type);
  return payload != nullptr;
}

}  // namespace

// The new tap replaces the earlier one, and an empty one turns tapping off. A message already past
// the copy in Receive still goes to the old tap.
void SetMediatorTap(MediatorTap tap) {
  std::lock_guard lock(g_lock);
  g_tap = std::move(tap);
}

// Created on first use, so a call after DeleteInstance builds a new mediator. Callers that keep
// the pointer, as the manager does, must not use it after DeleteInstance.
CMBNDeviceMediator* CMBNDeviceMediator::GetInstance() {
  std::lock_guard lock(g_lock);
  if (g_mediator == nullptr) g_mediator = new CMBNDeviceMediator();
  return g_mediator;
}

void CMBNDeviceMediator::DeleteInstance() {
  std::lock_guard lock(g_lock);
  delete g_mediator;
  g_mediator = nullptr;
}

// Runs the handler on the sender's thread and returns when it is done, observers included. The
// result is 0 in all cases, even for a dropped message; answers come back through the payload, so
// a sender should preset it to a value that means failure.
int CMBNDeviceMediator::Receive(int message, void* payload) {
  if (message < 0 || message > kLastMessage) return 0;
  MediatorTap tap;
  {
    std::lock_guard lock(g_lock);
    // Copied under the lock and called outside it, so that a tap may itself send a message or set
    // another tap without locking up on g_lock.
    tap = g_tap;
  }
  // The tap comes before the lookups below, so it also sees messages that are then dropped, and
  // payloads that are null.
  if (tap) tap(message, payload);

  CMBNDeviceManager* manager = nullptr;
  // Chooses by ranges of message numbers, so the order of the message constants matters: a new
  // manager message has to fall inside one of these ranges, or its case would run with a null
  // manager.
  if (message <= kMsgSubscriberInfoChanged || (message >= kMsgDeviceIdentified && message <= kMsgRelayFlag)) {
    manager = CMBNDeviceManager::Existing();
    // ReleaseInstance clears the instance before it deletes the manager, so messages sent during
    // the destructor end here.
    if (manager == nullptr) return 0;
  }
  CMBNDeviceServicesMgr* services = nullptr;
  if ((message >= kMsgDeviceServicesConnectionPoint && message <= kMsgCommandSessionClosed) ||
      message >= kMsgTraceData) {
    // Dropped unless the extension in use is the device-services one.
    services = CMBNDeviceServicesMgr::Existing();
    if (services == nullptr) return 0;
  }
  // These casts only give the payload different views and read nothing; a case uses the one that
  // fits its message, after Present where null is not allowed.
  auto* text = static_cast<std::u16string*>(payload);
  auto* requestId = static_cast<ULONG*>(payload);
  auto* info = static_cast<PAYLOAD_INTERFACEINFOAVAILABLE*>(payload);
  auto* point = static_cast<PAYLOAD_GETCONNECTIONPOINT*>(payload);
  auto* answer = static_cast<HRESULT*>(payload);
  switch (message) {
    case kMsgInterfaceArrival:
      if (Present(payload, "BSTR")) manager->OnDeviceAdded(*text);
      break;
    case kMsgInterfaceRemoval:
      if (Present(payload, "BSTR")) manager->OnDeviceRemoved(*text);
      break;
    case kMsgInterfaceInfoAvailable:
      if (Present(payload, "PAYLOAD_INTERFACEINFOAVAILABLE*")) manager->OnDeviceInformationAvailable(*info);
      break;
    case kMsgSubscriberInfoChanged:
      if (Present(payload, "PAYLOAD_INTERFACEINFOAVAILABLE*")) manager->OnSubscriberInformationChanged(*info);
      break;
    case kMsgRegisterInterfaceEvents:
      // The answer goes on without a test for null. The manager presets it to E_FAIL before
      // sending.
      CMBNInterfaceEventsSink::Register(answer);
      break;
    case kMsgUnregisterInterfaceEvents:
      CMBNInterfaceEventsSink::Unregister();
      break;
    case kMsgVendorSpecificComplete:
      if (Present(payload, "PAYLOAD_VENDORSPECIFICCOMPLETE*")) {
        // The vendor manager is looked up here and not in the checks above, so without one the
        // completion is dropped.
        if (CMBNVendorSpecificOpMgr* vendor = CMBNVendorSpecificOpMgr::Existing()) {
          auto* complete = static_cast<PAYLOAD_VENDORSPECIFICCOMPLETE*>(payload);
          vendor->OnVendorSpecificComplete(complete->requestId, complete->data);
        }
      }
      break;
    case kMsgRegisterVendorEvents:
      CMBNVendorSpecificEventsSink::Register(answer);
      break;
    case kMsgUnregisterVendorEvents:
      CMBNVendorSpecificEventsSink::Unregister();
      break;
    case kMsgDeviceServicesConnectionPoint:
      if (Present(payload, "PAYLOAD_GETCONNECTIONPOINT*")) services->OnGetConnectionPoint(*point);
      break;
    case kMsgCommandSessionOpened:
      if (Present(payload, "ULONG*")) services->OnOpenCommandSessionComplete(*requestId);
      break;
    case kMsgSetCommandComplete:
      if (Present(payload, "ULONG*")) services->OnSetCommandComplete(*requestId);
      break;
    case kMsgCommandSessionClosed:
      if (Present(payload, "ULONG*")) services->OnCloseCommandSessionComplete(*requestId);
      break;
    case kMsgRegisterDeviceServicesEvents:
      CMBNDeviceServiceEventsSink::Register(answer);
      break;
    case kMsgUnregisterDeviceServicesEvents:
      CMBNDeviceServiceEventsSink::Unregister();
      break;
    case kMsgDeviceIdentified:
      if (Present(payload, "BSTR")) manager->OnDeviceIdentified(*text);
      break;
    case kMsgInterfaceConnectionPoint:
      if (Present(payload, "PAYLOAD_GETCONNECTIONPOINT*")) manager->OnGetConnectionPoint(*point);
      break;
    case kMsgDeviceMbnInterface:
      if (Present(payload, "PAYLOAD_DEVICEMBNINTERFACE*")) {
        auto* device = static_cast<PAYLOAD_DEVICEMBNINTERFACE*>(payload);
        // The result is not passed on. The sender sees a failure by the interface pointer, which
        // CMBNDevice::IsConnected sets to null before sending.
        manager->GetMbnInterfaceForDevice(device->interfaceId, &device->mbnInterface);
      }
      break;
    case kMsgQueryInterface:
      if (Present(payload, "PAYLOAD_QUERYINTERFACE*")) manager->OnQueryInterface(*static_cast<PAYLOAD_QUERYINTERFACE*>(payload));
      break;
    case kMsgRelayFlag:
      if (Present(payload, "int*")) manager->OnRelayFlag(*static_cast<int*>(payload));
      break;
    case kMsgTraceData:
      if (Present(payload, "SAFEARRAY*")) services->TraceData(*static_cast<const mbn::Bytes*>(payload));
      break;
    case kMsgSetCommandTraceNotStarted:
      if (Present(payload, "ULONG*")) services->OnSetCommandTraceNotStarted(*requestId);
      break;
    case kMsgSetCommandGenericFailure:
      if (Present(payload, "ULONG*")) services->OnSetCommandGenericModemFailure(*requestId);
      break;
    // A number within the range but without a case is ignored, like one out of range, except that
    // the tap has seen it.
    default:
      break;
  }
  return 0;
}

}  // namespace Korvo::Ostrand
