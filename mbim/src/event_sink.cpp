#include "mbim/src/event_sink.h"

#include <algorithm>

#include "mbim/src/log.h"
#include "mbim/src/request.h"
#include "platform/sync/wait.h"

namespace tarnwell {
namespace {

void Head(const char16_t* handler) { LogMessage(kTrace, false, u"\t *****Received %s Event\n", handler); }

// Logs a byte array of a completion and keeps at most `limit` of its bytes in `store`.
void StoreBytes(const mbn::Bytes& bytes, std::vector<BYTE>& store, std::size_t limit) {
  LogMessage(kTrace, false, u"\t Response = ");
  LogHex(bytes.data(), bytes.size());
  LogMessage(kTrace, false, u"\t NumElements = %d\n", static_cast<int>(bytes.size()));
  store.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), limit)));
}

void ServiceCompletionLog(ULONG requestID, HRESULT status, const char16_t* requestFormat) {
  LogMessage(kTrace, false, requestFormat, requestID);
  LogMessage(kTrace, false, u"\t *****status = %x\n", status);
}

}  // namespace

CMbnSinks::CMbnSinks() = default;

ULONG CMbnSinks::AddRef() { return static_cast<ULONG>(++references_); }

ULONG CMbnSinks::Release() {
  const LONG count = --references_;
  if (count == 0) LogMessage(kTrace, false, u"\t ***** CMbnSinks::Release() ulNewRef=0\n");
  return static_cast<ULONG>(count);
}

void CMbnSinks::SetInterfaceId(std::u16string_view id) {
  std::lock_guard guard(State().lock);
  interfaceId_.assign(id.substr(0, TARNWELL_TEXT_UNITS - 1));
}

void CMbnSinks::SetClientCallback(MbnEventCallback callback, ULONG mask) {
  std::lock_guard guard(State().lock);
  callback_ = callback;
  mask_ = mask;
}

void CMbnSinks::SetServiceCallback(MbnEventCallback callback, ULONG flags) {
  std::lock_guard guard(State().lock);
  serviceCallback_ = callback;
  serviceFlags_ = flags;
}

void CMbnSinks::SetReadDataCallback(MbnEventCallback callback) {
  std::lock_guard guard(State().lock);
  readDataCallback_ = callback;
}

void CMbnSinks::SetArrivalHandler(ArrivalHandler handler) {
  std::lock_guard guard(State().lock);
  arrivalHandler_ = handler;
}

std::u16string CMbnSinks::InterfaceId() const {
  std::lock_guard guard(State().lock);
  return interfaceId_;
}

void CMbnSinks::Notify(ULONG bit, ULONG category, ULONG code, const std::u16string* interfaceId) {
  MbnEventCallback callback;
  std::u16string id;
  {
    std::lock_guard guard(State().lock);
    if ((mask_ & bit) == 0 || callback_ == nullptr) return;
    callback = callback_;
    id = interfaceId != nullptr ? *interfaceId : interfaceId_;
  }
  callback(id.c_str(), category, nullptr, code, nullptr, 0);
}

// The gated events are auto-reset and start signalled: an unsolicited change is reported
// while no request of its kind has taken the signal. The wait consumes the signal; the
// handler gives it back when it sets the event afterwards.
void CMbnSinks::NotifyGated(EventId event, ULONG bit, ULONG category, ULONG code) {
  EventRef gate = Event(event);
  if (gate && platform::sync::WaitForSingleObject(gate.get(), 0) == WAIT_OBJECT_0) Notify(bit, category, code);
}

void CMbnSinks::StoreStatus(HRESULT status) {
  std::lock_guard guard(State().lock);
  State().stores.mbnStatus = status;
}

// ---- radio ----

HRESULT CMbnSinks::OnRadioStateChange(const std::shared_ptr<mbn::IMbnRadio>&) {
  Head(u"OnRadioStateChange");
  return S_OK;
}

HRESULT CMbnSinks::OnSetSoftwareRadioStateComplete(const std::shared_ptr<mbn::IMbnRadio>& radio, ULONG requestID,
                                                   HRESULT) {
  LogMessage(kTrace, false, u"\t ***Received OnSetSoftwareRadioStateComplete Event for requestID = %d\n", requestID);
  Cache(&CachedObjects::radio, radio);
  Notify(kMaskRadio, 1, 0);
  SignalEvent(kOnSetSoftwareRadioStateComplete);
  return S_OK;
}

// ---- registration ----

HRESULT CMbnSinks::OnRegisterModeAvailable(const std::shared_ptr<mbn::IMbnRegistration>& registration) {
  Head(u"OnRegisterModeAvailable");
  Cache(&CachedObjects::registration, registration);
  SignalEvent(kOnRegisterModeAvailable);
  return S_OK;
}

HRESULT CMbnSinks::OnRegisterStateChange(const std::shared_ptr<mbn::IMbnRegistration>& registration) {
  Head(u"OnRegisterStateChange");
  Cache(&CachedObjects::registration, registration);
  Notify(kMaskRegistration, 8, 1);
  SignalEvent(kOnRegisterStateChange);
  return S_OK;
}

HRESULT CMbnSinks::OnPacketServiceStateChange(const std::shared_ptr<mbn::IMbnRegistration>& registration) {
  Head(u"OnPacketServiceStateChange");
  Cache(&CachedObjects::registration, registration);
  Notify(kMaskRegistration, 8, 0);
  SignalEvent(kOnPacketServiceStateChange);
  return S_OK;
}

HRESULT CMbnSinks::OnSetRegisterModeComplete(const std::shared_ptr<mbn::IMbnRegistration>& registration, ULONG,
                                             HRESULT status) {
  Head(u"OnSetRegisterModeComplete");
  Cache(&CachedObjects::registration, registration);
  StoreStatus(status);
  SignalEvent(kOnSetRegisterModeComplete);
  return S_OK;
}

// ---- signal ----

HRESULT CMbnSinks::OnSignalStateChange(const std::shared_ptr<mbn::IMbnSignal>& signal) {
  Head(u"OnSignalStateChange");
  Cache(&CachedObjects::signal, signal);
  NotifyGated(kOnSignalStateChange, kMaskSignal, 4, 0);
  SignalEvent(kOnSignalStateChange);
  return S_OK;
}

// ---- interface ----

HRESULT CMbnSinks::OnInterfaceCapabilityAvailable(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnInterfaceCapabilityAvailable");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  return S_OK;
}

HRESULT CMbnSinks::OnSubscriberInformationChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnSubscriberInformationChange");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  Notify(kMaskInterface, 8, 3);
  return S_OK;
}

HRESULT CMbnSinks::OnReadyStateChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnReadyStateChange");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  Notify(kMaskInterface, 8, 2);
  SignalEvent(kOnReadyStateChange);
  return S_OK;
}

HRESULT CMbnSinks::OnEmergencyModeChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnEmergencyModeChange");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  NotifyGated(kOnEmergencyModeChange, kMaskInterface, 8, 0);
  SignalEvent(kOnEmergencyModeChange);
  return S_OK;
}

HRESULT CMbnSinks::OnHomeProviderAvailable(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnHomeProviderAvailable");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  SignalEvent(kOnHomeProviderAvailable);
  return S_OK;
}

HRESULT CMbnSinks::OnPreferredProvidersChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnPreferredProvidersChange");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  NotifyGated(kOnPreferredProvidersChange, kMaskInterface, 8, 1);
  SignalEvent(kOnPreferredProvidersChange);
  return S_OK;
}

HRESULT CMbnSinks::OnSetPreferredProvidersComplete(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, ULONG,
                                                   HRESULT status) {
  Head(u"OnSetPreferredProvidersComplete");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  StoreStatus(status);
  return S_OK;
}

HRESULT CMbnSinks::OnScanNetworkComplete(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, ULONG,
                                         HRESULT status) {
  Head(u"OnScanNetworkComplete");
  Cache(&CachedObjects::mbnInterface, mbnInterface);
  StoreStatus(status);
  SignalEvent(kOnScanNetworkComplete);
  return S_OK;
}

// ---- interface manager ----

HRESULT CMbnSinks::OnInterfaceArrival(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  LogMessage(kTrace, false, u"\t *****Received OnInterfaceArrival Event\n");
  ArrivalHandler handler;
  {
    std::lock_guard guard(State().lock);
    handler = arrivalHandler_;
  }
  if (handler != nullptr) handler(mbnInterface, 1);
  std::u16string arrivedId;
  if (mbnInterface) mbnInterface->get_InterfaceID(&arrivedId);
  arrivedId.resize(std::min<std::size_t>(arrivedId.size(), TARNWELL_TEXT_UNITS - 1));
  Notify(kMaskInterfacePresence, 128, 1, &arrivedId);
  return S_OK;
}

HRESULT CMbnSinks::OnInterfaceRemoval(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  Head(u"OnInterfaceRemoval");
  Notify(kMaskInterfacePresence, 128, 0);
  ArrivalHandler handler;
  {
    std::lock_guard guard(State().lock);
    handler = arrivalHandler_;
  }
  if (handler != nullptr) handler(mbnInterface, 0);
  return S_OK;
}

// ---- connection manager and connection ----

HRESULT CMbnSinks::OnConnectionArrival(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  Head(u"OnConnectionArrival");
  Cache(&CachedObjects::connection, connection);
  Notify(kMaskConnectionPresence, 16, 0);
  return S_OK;
}

HRESULT CMbnSinks::OnConnectionRemoval(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  Head(u"OnConnectionRemoval");
  Cache(&CachedObjects::connection, connection);
  Notify(kMaskConnectionPresence, 16, 1);
  return S_OK;
}

HRESULT CMbnSinks::OnConnectComplete(const std::shared_ptr<mbn::IMbnConnection>& connection, ULONG,
                                     HRESULT status) {
  LogMessage(kTrace, false, u"\t *****Received OnConnectComplete Event, Status=%x\n", status);
  Cache(&CachedObjects::connection, connection);
  StoreStatus(status);
  SignalEvent(kOnConnectComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnDisconnectComplete(const std::shared_ptr<mbn::IMbnConnection>& connection, ULONG,
                                        HRESULT status) {
  Head(u"OnDisconnectComplete");
  Cache(&CachedObjects::connection, connection);
  StoreStatus(status);
  SignalEvent(kOnDisconnectComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnConnectStateChange(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  Head(u"OnConnectStateChange");
  Cache(&CachedObjects::connection, connection);
  NotifyGated(kOnConnectStateChange, kMaskConnectionState, 32, 0);
  SignalEvent(kOnConnectStateChange);
  return S_OK;
}

HRESULT CMbnSinks::OnVoiceCallStateChange(const std::shared_ptr<mbn::IMbnConnection>& connection) {
  Head(u"OnVoiceCallStateChange");
  Cache(&CachedObjects::connection, connection);
  Notify(kMaskConnectionState, 32, 1);
  return S_OK;
}

// ---- SMS ----

HRESULT CMbnSinks::OnSmsConfigurationChange(const std::shared_ptr<mbn::IMbnSms>& sms) {
  Head(u"OnSmsConfigurationChange");
  Cache(&CachedObjects::sms, sms);
  Notify(kMaskSms, 64, 0);
  SignalEvent(kOnSmsConfigurationChange);
  return S_OK;
}

HRESULT CMbnSinks::OnSetSmsConfigurationComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG, HRESULT status) {
  Head(u"OnSetSmsConfigurationComplete");
  Cache(&CachedObjects::sms, sms);
  StoreStatus(status);
  return S_OK;
}

HRESULT CMbnSinks::OnSmsSendComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG, HRESULT status) {
  LogMessage(kTrace, false, u"\t *****Received OnSmsSendComplete Event %x\n", status);
  Cache(&CachedObjects::sms, sms);
  StoreStatus(status);
  SignalEvent(kOnSmsSendComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnSmsReadComplete(const std::shared_ptr<mbn::IMbnSms>& sms, mbn::MBN_SMS_FORMAT smsFormat,
                                     const std::vector<mbn::MBN_SMS_READ_MSG>* messages, mbn::VARIANT_BOOL moreMsgs,
                                     ULONG requestID, HRESULT status) {
  LogMessage(kTrace, false, u"\t *****Received OnSmsReadComplete Event id= %d status= %x\n", requestID, status);
  Cache(&CachedObjects::sms, sms);
  if (messages == nullptr) return S_OK;  // no array: nothing stored, nobody woken
  LogMessage(kTrace, false, u"\t smsFormat= %x\n", smsFormat);
  LogMessage(kTrace, false, u"\t moreMsgs= %x\n", static_cast<int>(moreMsgs));
  LogMessage(kTrace, false, u"\t readMsgs= %x\n", static_cast<int>(messages->size()));
  std::vector<std::u16string> kept;
  for (const auto& message : *messages) {
    if (message.format != mbn::MBN_SMS_FORMAT_PDU) continue;
    LogMessage(kTrace, false, u"\t Message= %s\n", message.pduData.c_str());
    if (kept.size() < kSmsMessages) kept.push_back(message.pduData.substr(0, kSmsMessageUnits));
  }
  {
    std::lock_guard guard(State().lock);
    State().stores.mbnStatus = status;
    State().stores.smsMessages = std::move(kept);
  }
  // The count is what was kept: at most 32 PDU messages.
  LogMessage(kTrace, false, u"\t g_numMessages = %d\n", static_cast<int>(std::min(messages->size(), kSmsMessages)));
  LogMessage(kTrace, false, u"\t SetEvent(g_EventSmsRead)\n");
  SignalEvent(kOnSmsReadComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnSmsNewClass0Message(const std::shared_ptr<mbn::IMbnSms>& sms, mbn::MBN_SMS_FORMAT,
                                         const std::vector<mbn::MBN_SMS_READ_MSG>*) {
  Head(u"OnSmsNewClass0Message");
  Cache(&CachedObjects::sms, sms);
  Notify(kMaskSms, 64, 1);
  return S_OK;
}

HRESULT CMbnSinks::OnSmsDeleteComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG, HRESULT status) {
  Head(u"OnSmsDeleteComplete");
  Cache(&CachedObjects::sms, sms);
  StoreStatus(status);
  SignalEvent(kOnSmsDeleteComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnSmsStatusChange(const std::shared_ptr<mbn::IMbnSms>& sms) {
  Head(u"OnSmsStatusChange");
  Cache(&CachedObjects::sms, sms);
  Notify(kMaskSms, 64, 2);
  SignalEvent(kOnSmsStatusChange);
  return S_OK;
}

// ---- device services ----

HRESULT CMbnSinks::OnQuerySupportedCommandsComplete(const std::shared_ptr<mbn::IMbnDeviceService>&,
                                                    const std::vector<ULONG>* commandIDList, HRESULT status,
                                                    ULONG requestID) {
  Head(u"OnQuerySupportedCommandsComplete");
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %d\n");
  if (commandIDList == nullptr) return S_OK;
  std::vector<ULONG> ids;
  for (ULONG id : *commandIDList) {
    LogMessage(kTrace, false, u"\t ulCommandId= %d\n", id);
    if (ids.size() < kSupportedCommandIds) ids.push_back(id);
  }
  LogMessage(kTrace, false, u"\t g_ulNumberSupportedCommands = %d\n", static_cast<int>(ids.size()));
  {
    std::lock_guard guard(State().lock);
    State().stores.mbnStatus = status;
    State().stores.supportedCommands = std::move(ids);
  }
  SignalEvent(kOnQuerySupportedCommandsComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnOpenCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                                                HRESULT status, ULONG requestID) {
  Head(u"OnOpenCommandSessionComplete");
  LogMessage(kTrace, false, u"\t *****deviceService = %x\n", service ? 1 : 0);
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %d\n");
  Cache(&CachedObjects::deviceService, service);
  StoreStatus(status);
  SignalEvent(kOnOpenCommandSessionComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnCloseCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT status,
                                                 ULONG requestID) {
  Head(u"OnCloseCommandSessionComplete");
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %x\n");
  StoreStatus(status);
  SignalEvent(kOnCloseCommandSessionComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnSetCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG responseID,
                                        const mbn::Bytes* deviceServiceData, HRESULT status, ULONG requestID) {
  Head(u"OnSetCommandComplete");
  LogMessage(kTrace, false, u"\t *****requestID = %d\n", requestID);
  LogMessage(kTrace, false, u"\t *****reponseID = %d\n", responseID);
  LogMessage(kTrace, false, u"\t *****status = %x\n", status);
  if (deviceServiceData == nullptr) return S_OK;
  Cache(&CachedObjects::deviceService, service);
  {
    std::lock_guard guard(State().lock);
    Stores& stores = State().stores;
    stores.mbnStatus = status;
    stores.setResponse.clear();
    if (status == S_OK) StoreBytes(*deviceServiceData, stores.setResponse, kPayloadBytes);
  }
  SignalEvent(kOnSetCommandComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnQueryCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG responseID,
                                          const mbn::Bytes* deviceServiceData, HRESULT status, ULONG requestID) {
  Head(u"OnQueryCommandComplete");
  LogMessage(kTrace, false, u"\t *****deviceService = %x\n", service ? 1 : 0);
  LogMessage(kTrace, false, u"\t *****requestID = %d\n", requestID);
  LogMessage(kTrace, false, u"\t *****reponseID = %d\n", responseID);
  LogMessage(kTrace, false, u"\t *****status = %x\n", status);
  if (deviceServiceData == nullptr) return S_OK;
  Cache(&CachedObjects::deviceService, service);
  {
    std::lock_guard guard(State().lock);
    Stores& stores = State().stores;
    stores.mbnStatus = status;
    stores.queryResponse.clear();
    if (status == S_OK) StoreBytes(*deviceServiceData, stores.queryResponse, kPayloadBytes);
  }
  SignalEvent(kOnQueryCommandComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnEventNotification(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG eventID,
                                       const mbn::Bytes* deviceServiceData) {
  Head(u"OnEventNotification");
  if (deviceServiceData == nullptr) return S_OK;
  MbnEventCallback callback;
  ULONG flags;
  std::u16string interfaceId;
  {
    std::lock_guard guard(State().lock);
    StoreBytes(*deviceServiceData, State().stores.payload, kPayloadBytes);
    callback = serviceCallback_;
    flags = serviceFlags_;
    interfaceId = interfaceId_;
  }
  if ((flags & kServiceFlagEvents) == 0 || callback == nullptr) return S_OK;
  std::u16string serviceId;
  if (service) service->get_DeviceServiceID(&serviceId);
  // The callback sees the whole notification, not only what the store keeps.
  mbn::Bytes data = *deviceServiceData;
  return callback(interfaceId.c_str(), 256, serviceId.c_str(), eventID, data.data(), static_cast<ULONG>(data.size()));
}

HRESULT CMbnSinks::OnOpenDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                                             ULONG requestID) {
  Head(u"OnOpenDataSessionComplete");
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %d\n");
  Cache(&CachedObjects::deviceService, service);
  StoreStatus(status);
  SignalEvent(kOnOpenDataSessionComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnCloseDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT status,
                                              ULONG requestID) {
  Head(u"OnCloseDataSessionComplete");
  ServiceCompletionLog(requestID, status, u"\t *****requestID = %x\n");
  StoreStatus(status);
  SignalEvent(kOnCloseDataSessionComplete);
  return S_OK;
}

HRESULT CMbnSinks::OnWriteDataComplete(const std::shared_ptr<mbn::IMbnDeviceService>&, HRESULT, ULONG) {
  Head(u"OnWriteDataComplete");
  return S_OK;
}

HRESULT CMbnSinks::OnReadData(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                              const mbn::Bytes* deviceServiceData) {
  if (deviceServiceData == nullptr) return S_OK;
  MbnEventCallback callback;
  std::u16string interfaceId;
  {
    std::lock_guard guard(State().lock);
    const std::size_t kept = std::min(deviceServiceData->size(), kPayloadBytes);
    State().stores.payload.assign(deviceServiceData->begin(), deviceServiceData->begin() + static_cast<long>(kept));
    callback = readDataCallback_;
    interfaceId = interfaceId_;
  }
  if (callback == nullptr) return S_OK;
  std::u16string serviceId;
  if (service) service->get_DeviceServiceID(&serviceId);
  // Trace blocks can be larger than the store: the callback gets the block whole.
  mbn::Bytes data = *deviceServiceData;
  callback(interfaceId.c_str(), 256, serviceId.c_str(), 0, data.data(), static_cast<ULONG>(data.size()));
  return S_OK;
}

HRESULT CMbnSinks::OnInterfaceStateChange(const std::u16string&, mbn::MBN_DEVICE_SERVICES_INTERFACE_STATE) {
  Head(u"OnInterfaceStateChange");
  return S_OK;
}

// ---- vendor specific ----

HRESULT CMbnSinks::OnEventNotification(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>& operation,
                                       const mbn::Bytes*) {
  LogMessage(kTrace, false, u"\t ***Received IMbnVendorSpecificEvents::OnEventNotification Event\n");
  Cache(&CachedObjects::vendor, operation);
  return S_OK;
}

HRESULT CMbnSinks::OnSetVendorSpecificComplete(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>& operation,
                                               const mbn::Bytes* vendorSpecificData, ULONG requestID) {
  LogMessage(kTrace, false, u"\t ***Received OnSetVendorSpecificComplete Event for requestID = %d\n", requestID);
  if (vendorSpecificData == nullptr) return S_OK;
  Cache(&CachedObjects::vendor, operation);
  {
    std::lock_guard guard(State().lock);
    StoreBytes(*vendorSpecificData, State().stores.vendorResponse, kPayloadBytes);
  }
  SignalEvent(kOnSetVendorSpecificComplete);
  return S_OK;
}

}  // namespace tarnwell
