// The API objects the simulated modem hands out. Each belongs to one arrival of one interface
// (its Origin); after that interface went away its operations answer E_MBN_DEVICE_GONE, but
// its identity (interface id, connection id, service id) can still be read.
#pragma once

#include <memory>
#include <string>

#include "platform/mbn/api/managers.h"
#include "platform/mbn/backend/modem_core.h"

namespace mbn::backend {

// Common part of the API objects below: the core they work through and the arrival they belong to.
// They inherit it privately, so callers see only the IMbn interface, and the protected non-virtual
// destructor keeps outside code from deleting an object through this base.
class ObjectBase {
 protected:
  ObjectBase(std::shared_ptr<ModemCore> core, Origin origin) : core_(std::move(core)), origin_(std::move(origin)) {}
  ~ObjectBase() = default;
  // A shared reference, so an object that a client still holds keeps the core alive even after the
  // SimulatedModem that created the core is destroyed.
  std::shared_ptr<ModemCore> core_;
  // The service objects hand this to the core with their requests and copy it into the
  // completions, so a completion can run after the object itself is gone.
  Origin origin_;
};

class InterfaceObject final : public IMbnInterface, ObjectBase {
 public:
  InterfaceObject(std::shared_ptr<ModemCore> core, Origin origin) : ObjectBase(std::move(core), std::move(origin)) {}
  HRESULT get_InterfaceID(std::u16string* interfaceID) override;
  HRESULT GetInterfaceCapability(MBN_INTERFACE_CAPS* caps) override;
  HRESULT GetSubscriberInformation(std::shared_ptr<IMbnSubscriberInformation>* info) override;
  HRESULT GetReadyState(MBN_READY_STATE* state) override;
  HRESULT InEmergencyMode(VARIANT_BOOL* emergencyMode) override;
  HRESULT GetHomeProvider(MBN_PROVIDER* provider) override;
  HRESULT GetPreferredProviders(std::vector<MBN_PROVIDER>* providers) override;
  HRESULT GetVisibleProviders(ULONG* age, std::vector<MBN_PROVIDER>* providers) override;
  HRESULT ScanNetwork(ULONG* requestID) override;
  HRESULT GetConnection(std::shared_ptr<IMbnConnection>* connection) override;
  HRESULT GetRegistration(std::shared_ptr<IMbnRegistration>* registration) override;
  HRESULT GetRadio(std::shared_ptr<IMbnRadio>* radio) override;
  HRESULT GetSignal(std::shared_ptr<IMbnSignal>* signal) override;
  HRESULT GetSms(std::shared_ptr<IMbnSms>* sms) override;
  HRESULT GetVendorSpecificOperation(std::shared_ptr<IMbnVendorSpecificOperation>* operation) override;

 private:
  // `notify` is a plain function pointer, so a lambda passed here cannot capture; what it needs
  // must come through the sink and object arguments.
  void NotifyLater(void (*notify)(IMbnInterfaceEvents*, const std::shared_ptr<IMbnInterface>&),
                   std::uint64_t generation);
};

class RegistrationObject final : public IMbnRegistration, ObjectBase {
 public:
  RegistrationObject(std::shared_ptr<ModemCore> core, Origin origin) : ObjectBase(std::move(core), std::move(origin)) {}
  HRESULT GetRegisterState(MBN_REGISTER_STATE* registerState) override;
  HRESULT GetRegisterMode(MBN_REGISTER_MODE* registerMode) override;
  HRESULT GetProviderID(std::u16string* providerID) override;
  HRESULT GetProviderName(std::u16string* providerName) override;
  HRESULT GetAvailableDataClasses(ULONG* availableDataClasses) override;
  HRESULT GetCurrentDataClass(ULONG* currentDataClass) override;
  HRESULT GetRegistrationNetworkError(ULONG* registrationNetworkError) override;
  HRESULT GetPacketAttachNetworkError(ULONG* packetAttachNetworkError) override;
  HRESULT SetRegisterMode(MBN_REGISTER_MODE registerMode, const std::u16string& providerID, ULONG dataClass,
                          ULONG* requestID) override;

 private:
  // Same limit as its InterfaceObject counterpart: only a function or a captureless lambda fits
  // `notify`.
  void NotifyLater(void (*notify)(IMbnRegistrationEvents*, const std::shared_ptr<IMbnRegistration>&),
                   std::uint64_t generation);
};

// The software state can be read and set, the hardware state only read. Setting hands back a
// request id, while the getters answer through their out parameter.
class RadioObject final : public IMbnRadio, ObjectBase {
 public:
  RadioObject(std::shared_ptr<ModemCore> core, Origin origin) : ObjectBase(std::move(core), std::move(origin)) {}
  HRESULT get_SoftwareRadioState(MBN_RADIO* radioState) override;
  HRESULT get_HardwareRadioState(MBN_RADIO* radioState) override;
  HRESULT SetSoftwareRadioState(MBN_RADIO radioState, ULONG* requestID) override;
};

class SignalObject final : public IMbnSignal, ObjectBase {
 public:
  SignalObject(std::shared_ptr<ModemCore> core, Origin origin) : ObjectBase(std::move(core), std::move(origin)) {}
  HRESULT GetSignalStrength(ULONG* signalStrength) override;
  HRESULT GetSignalError(ULONG* signalError) override;
};

class ConnectionObject final : public IMbnConnection, ObjectBase {
 public:
  ConnectionObject(std::shared_ptr<ModemCore> core, Origin origin, std::u16string connectionId)
      : ObjectBase(std::move(core), std::move(origin)), connectionId_(std::move(connectionId)) {}
  HRESULT get_ConnectionID(std::u16string* connectionID) override;
  HRESULT get_InterfaceID(std::u16string* interfaceID) override;
  HRESULT Connect(MBN_CONNECTION_MODE mode, const std::u16string& profile, ULONG* requestID) override;
  HRESULT Disconnect(ULONG* requestID) override;
  HRESULT GetConnectionState(MBN_ACTIVATION_STATE* state, std::u16string* profileName) override;
  HRESULT GetActivationNetworkError(ULONG* networkError) override;

 private:
  // `connect` gives the direction, so one signature fits both Connect and Disconnect; only Connect
  // has a profile from its caller to pass on.
  HRESULT Change(const std::string& operation, const std::u16string& profile, bool connect, ULONG* requestID);
  // Fixed at construction, so it is at hand without consulting the interface's state.
  std::u16string connectionId_;
};

class SmsObject final : public IMbnSms, ObjectBase {
 public:
  SmsObject(std::shared_ptr<ModemCore> core, Origin origin) : ObjectBase(std::move(core), std::move(origin)) {}
  HRESULT GetSmsConfiguration(std::shared_ptr<IMbnSmsConfiguration>* configuration) override;
  HRESULT SetSmsConfiguration(const std::shared_ptr<IMbnSmsConfiguration>& configuration, ULONG* requestID) override;
  HRESULT SmsSendPdu(const std::u16string& pduData, BYTE size, ULONG* requestID) override;
  HRESULT SmsSendCdma(const std::u16string& address, MBN_SMS_CDMA_ENCODING encoding, MBN_SMS_CDMA_LANG language,
                      ULONG sizeInCharacters, const Bytes& message, ULONG* requestID) override;
  HRESULT SmsSendCdmaPdu(const Bytes& message, ULONG* requestID) override;
  HRESULT SmsRead(const MBN_SMS_FILTER* filter, MBN_SMS_FORMAT format, ULONG* requestID) override;
  HRESULT SmsDelete(const MBN_SMS_FILTER* filter, ULONG* requestID) override;
  HRESULT GetSmsStatus(MBN_SMS_STATUS_INFO* statusInfo) override;

 private:
  // Takes bytes, whereas SmsSendPdu is given UTF-16 text, so text has to be converted before it
  // can be passed here.
  HRESULT Send(const std::string& operation, const Bytes& payload, ULONG* requestID);
};

// Holds nothing beyond the base. The service and command id noted in the journal are decoded from
// the request bytes on each call.
class VendorSpecificObject final : public IMbnVendorSpecificOperation, ObjectBase {
 public:
  VendorSpecificObject(std::shared_ptr<ModemCore> core, Origin origin) : ObjectBase(std::move(core), std::move(origin)) {}
  HRESULT SetVendorSpecific(const Bytes& vendorSpecificData, ULONG* requestID) override;
};

// Names a service by id and keeps no pointer to its state. Operations that need the state look the
// service up through the core, so two objects for one service see the same session flags, and a
// service the interface lacks gives E_MBN_NOT_FOUND.
class DeviceServiceObject final : public IMbnDeviceService, ObjectBase {
 public:
  DeviceServiceObject(std::shared_ptr<ModemCore> core, Origin origin, std::u16string serviceId)
      : ObjectBase(std::move(core), std::move(origin)), serviceId_(std::move(serviceId)) {}
  // Answered from the stored origin without asking the core, which is why it still works after the
  // interface went away.
  HRESULT get_InterfaceID(std::u16string* interfaceID) override;
  HRESULT get_DeviceServiceID(std::u16string* deviceServiceID) override;
  // Unlike the two ids, the session flags are read through the core, so these getters can fail
  // once the interface is gone.
  HRESULT get_IsCommandSessionOpen(BOOL* value) override;
  HRESULT get_IsDataSessionOpen(BOOL* value) override;
  // Needs no open command session, unlike SetCommand and QueryCommand.
  HRESULT QuerySupportedCommands(ULONG* requestID) override;
  // A successful return does not yet mean an open session: the flag changes when the completion
  // runs with a succeeding status.
  HRESULT OpenCommandSession(ULONG* requestID) override;
  HRESULT CloseCommandSession(ULONG* requestID) override;
  // A null `data` is accepted and handled as an empty payload. The bytes are copied before the
  // request is made, so the completion does not depend on the caller's buffer.
  HRESULT SetCommand(ULONG commandID, const Bytes* data, ULONG* requestID) override;
  HRESULT QueryCommand(ULONG commandID, const Bytes* data, ULONG* requestID) override;
  HRESULT OpenDataSession(ULONG* requestID) override;
  HRESULT CloseDataSession(ULONG* requestID) override;

 private:
  // Together with the open flag this picks the operation name, the state flag to change and the
  // event to send.
  enum class Session { kCommand, kData };
  HRESULT ChangeSession(Session session, bool open, ULONG* requestID);
  HRESULT Command(bool set, ULONG commandID, const Bytes* data, ULONG* requestID);
  // Copied by value into the completions, which find the service by this id at the time they run.
  std::u16string serviceId_;
};

// Both operations answer at once through Read, with no request id and no completion event.
class DeviceServicesContextObject final : public IMbnDeviceServicesContext, ObjectBase {
 public:
  DeviceServicesContextObject(std::shared_ptr<ModemCore> core, Origin origin)
      : ObjectBase(std::move(core), std::move(origin)) {}
  // The vector is replaced only on success; after a failure it still holds what the caller put
  // there.
  HRESULT EnumerateDeviceServices(std::vector<MBN_DEVICE_SERVICE>* deviceServices) override;
  // An unknown id leaves `*service` as it was.
  HRESULT GetDeviceService(const std::u16string& deviceServiceID, std::shared_ptr<IMbnDeviceService>* service) override;
};

}  // namespace mbn::backend
