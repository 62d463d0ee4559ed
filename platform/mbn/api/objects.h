// The objects of the Mobile Broadband API: an interface and what hangs off it. Each operation
// answers at once with an HRESULT; an asynchronous one also gives a request id and reports its
// completion later through an event interface (api/events.h) on a platform thread.
// Objects are shared: a caller keeps one as long as it holds the pointer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mbn/api/types.h"

namespace mbn {

// IMbnInterface hands these out before they are defined; a shared_ptr parameter needs no more than
// the declaration.
class IMbnConnection;
class IMbnRegistration;
class IMbnRadio;
class IMbnSignal;
class IMbnSms;
class IMbnVendorSpecificOperation;

// OnSubscriberInformationChange is the cue to fetch this object again.
class IMbnSubscriberInformation {
 public:
  virtual HRESULT get_SubscriberID(std::u16string* subscriberID) = 0;

  virtual ~IMbnSubscriberInformation() = default;
};

// The starting point for one modem: its own state comes from the getters, and its registration,
// radio, signal, SMS and connection objects are handed out from here. ScanNetwork is the one
// asynchronous method. Check the HRESULT before using an output, as nothing here promises that a
// failed call has written it.
class IMbnInterface {
 public:
  virtual HRESULT get_InterfaceID(std::u16string* interfaceID) = 0;
  virtual HRESULT GetInterfaceCapability(MBN_INTERFACE_CAPS* caps) = 0;
  virtual HRESULT GetSubscriberInformation(std::shared_ptr<IMbnSubscriberInformation>* info) = 0;
  virtual HRESULT GetReadyState(MBN_READY_STATE* state) = 0;
  // Compare the result with VARIANT_FALSE, not with 1, because VARIANT_TRUE is -1.
  virtual HRESULT InEmergencyMode(VARIANT_BOOL* emergencyMode) = 0;
  virtual HRESULT GetHomeProvider(MBN_PROVIDER* provider) = 0;
  virtual HRESULT GetPreferredProviders(std::vector<MBN_PROVIDER>* providers) = 0;
  // age belongs to the list and helps to decide whether a new ScanNetwork is worthwhile.
  virtual HRESULT GetVisibleProviders(ULONG* age, std::vector<MBN_PROVIDER>* providers) = 0;
  // The id comes back in OnScanNetworkComplete; success here says only that the scan was accepted.
  virtual HRESULT ScanNetwork(ULONG* requestID) = 0;
  virtual HRESULT GetConnection(std::shared_ptr<IMbnConnection>* connection) = 0;
  // In place of QueryInterface on the interface object: its per-function objects.
  virtual HRESULT GetRegistration(std::shared_ptr<IMbnRegistration>* registration) = 0;
  virtual HRESULT GetRadio(std::shared_ptr<IMbnRadio>* radio) = 0;
  virtual HRESULT GetSignal(std::shared_ptr<IMbnSignal>* signal) = 0;
  virtual HRESULT GetSms(std::shared_ptr<IMbnSms>* sms) = 0;
  virtual HRESULT GetVendorSpecificOperation(std::shared_ptr<IMbnVendorSpecificOperation>* operation) = 0;

  virtual ~IMbnInterface() = default;
};

class IMbnRegistration {
 public:
  virtual HRESULT GetRegisterState(MBN_REGISTER_STATE* registerState) = 0;
  virtual HRESULT GetRegisterMode(MBN_REGISTER_MODE* registerMode) = 0;
  virtual HRESULT GetProviderID(std::u16string* providerID) = 0;
  virtual HRESULT GetProviderName(std::u16string* providerName) = 0;
  virtual HRESULT GetAvailableDataClasses(ULONG* availableDataClasses) = 0;
  virtual HRESULT GetCurrentDataClass(ULONG* currentDataClass) = 0;
  // Two results: the HRESULT tells whether the value could be read, the output is the network's
  // error itself. A successful call can therefore still report a registration error.
  virtual HRESULT GetRegistrationNetworkError(ULONG* registrationNetworkError) = 0;
  virtual HRESULT GetPacketAttachNetworkError(ULONG* packetAttachNetworkError) = 0;
  // The outcome arrives in OnSetRegisterModeComplete with the same id. Until then GetRegisterMode
  // need not show the new mode.
  virtual HRESULT SetRegisterMode(MBN_REGISTER_MODE registerMode, const std::u16string& providerID,
                                  ULONG dataClass, ULONG* requestID) = 0;

  virtual ~IMbnRegistration() = default;
};

// The software state can be set, the hardware state only read. A successful SetSoftwareRadioState
// therefore doesn't show that the hardware state is on as well.
class IMbnRadio {
 public:
  virtual HRESULT get_SoftwareRadioState(MBN_RADIO* radioState) = 0;
  virtual HRESULT get_HardwareRadioState(MBN_RADIO* radioState) = 0;
  virtual HRESULT SetSoftwareRadioState(MBN_RADIO radioState, ULONG* requestID) = 0;

  virtual ~IMbnRadio() = default;
};

class IMbnSignal {
 public:
  virtual HRESULT GetSignalStrength(ULONG* signalStrength) = 0;
  virtual HRESULT GetSignalError(ULONG* signalError) = 0;

  virtual ~IMbnSignal() = default;
};

class IMbnConnection {
 public:
  virtual HRESULT get_ConnectionID(std::u16string* connectionID) = 0;
  virtual HRESULT get_InterfaceID(std::u16string* interfaceID) = 0;
  // One string serves both modes, so mode and profile have to be chosen together. The result
  // follows in OnConnectComplete.
  virtual HRESULT Connect(MBN_CONNECTION_MODE mode, const std::u16string& profile, ULONG* requestID) = 0;
  virtual HRESULT Disconnect(ULONG* requestID) = 0;
  // profileName is empty when the connection has no profile.
  virtual HRESULT GetConnectionState(MBN_ACTIVATION_STATE* state, std::u16string* profileName) = 0;
  // The network's error for the activation, apart from the HRESULT, which covers this call only.
  virtual HRESULT GetActivationNetworkError(ULONG* networkError) = 0;

  virtual ~IMbnConnection() = default;
};

class IMbnConnectionProfile {
 public:
  virtual HRESULT GetProfileXmlData(std::u16string* profileData) = 0;

  virtual ~IMbnConnectionProfile() = default;
};

// The put_ methods give no request id. The asynchronous step is IMbnSms::SetSmsConfiguration,
// which takes the whole object and ends in OnSetSmsConfigurationComplete.
class IMbnSmsConfiguration {
 public:
  virtual HRESULT get_ServiceCenterAddress(std::u16string* address) = 0;
  virtual HRESULT put_ServiceCenterAddress(const std::u16string& address) = 0;
  virtual HRESULT get_MaxMessageIndex(ULONG* index) = 0;
  virtual HRESULT get_CdmaShortMsgSize(ULONG* shortMsgSize) = 0;
  virtual HRESULT get_SmsFormat(MBN_SMS_FORMAT* format) = 0;
  virtual HRESULT put_SmsFormat(MBN_SMS_FORMAT format) = 0;

  virtual ~IMbnSmsConfiguration() = default;
};

class IMbnSms {
 public:
  virtual HRESULT GetSmsConfiguration(std::shared_ptr<IMbnSmsConfiguration>* configuration) = 0;
  virtual HRESULT SetSmsConfiguration(const std::shared_ptr<IMbnSmsConfiguration>& configuration,
                                      ULONG* requestID) = 0;
  // pduData is text, while SmsSendCdmaPdu takes raw bytes. size is a BYTE, so a larger number
  // wraps silently: 300 would arrive as 44.
  virtual HRESULT SmsSendPdu(const std::u16string& pduData, BYTE size, ULONG* requestID) = 0;
  virtual HRESULT SmsSendCdma(const std::u16string& address, MBN_SMS_CDMA_ENCODING encoding,
                              MBN_SMS_CDMA_LANG language, ULONG sizeInCharacters, const Bytes& message,
                              ULONG* requestID) = 0;
  virtual HRESULT SmsSendCdmaPdu(const Bytes& message, ULONG* requestID) = 0;
  // The messages come in OnSmsReadComplete, not here. To select one message set flag to
  // MBN_SMS_FLAG_INDEX along with messageIndex, because a filter's flag starts as
  // MBN_SMS_FLAG_ALL.
  virtual HRESULT SmsRead(const MBN_SMS_FILTER* filter, MBN_SMS_FORMAT format, ULONG* requestID) = 0;
  // Takes the same filter as SmsRead, so a default-made one selects all messages for deletion.
  virtual HRESULT SmsDelete(const MBN_SMS_FILTER* filter, ULONG* requestID) = 0;
  virtual HRESULT GetSmsStatus(MBN_SMS_STATUS_INFO* statusInfo) = 0;

  virtual ~IMbnSms() = default;
};

class IMbnVendorSpecificOperation {
 public:
  // Ends in OnSetVendorSpecificComplete, which returns the id and data but no status.
  virtual HRESULT SetVendorSpecific(const Bytes& vendorSpecificData, ULONG* requestID) = 0;

  virtual ~IMbnVendorSpecificOperation() = default;
};

// The command session and the data session are opened, closed and queried separately. Opening or
// closing either one is a request, so wait for its completion event before relying on the new
// state.
class IMbnDeviceService {
 public:
  virtual HRESULT get_InterfaceID(std::u16string* interfaceID) = 0;
  virtual HRESULT get_DeviceServiceID(std::u16string* deviceServiceID) = 0;
  // A BOOL, not the VARIANT_BOOL used by InEmergencyMode, so true is not -1 here.
  virtual HRESULT get_IsCommandSessionOpen(BOOL* value) = 0;
  virtual HRESULT get_IsDataSessionOpen(BOOL* value) = 0;
  virtual HRESULT QuerySupportedCommands(ULONG* requestID) = 0;
  virtual HRESULT OpenCommandSession(ULONG* requestID) = 0;
  virtual HRESULT CloseCommandSession(ULONG* requestID) = 0;
  // data may be null: a command without an information buffer.
  virtual HRESULT SetCommand(ULONG commandID, const Bytes* data, ULONG* requestID) = 0;
  // The reply comes in OnQueryCommandComplete, with a responseID and data that may be null.
  virtual HRESULT QueryCommand(ULONG commandID, const Bytes* data, ULONG* requestID) = 0;
  virtual HRESULT OpenDataSession(ULONG* requestID) = 0;
  virtual HRESULT CloseDataSession(ULONG* requestID) = 0;

  virtual ~IMbnDeviceService() = default;
};

class IMbnDeviceServicesContext {
 public:
  // Gives records, not service objects: pass the deviceServiceID of a record to GetDeviceService
  // to get the object.
  virtual HRESULT EnumerateDeviceServices(std::vector<MBN_DEVICE_SERVICE>* deviceServices) = 0;
  virtual HRESULT GetDeviceService(const std::u16string& deviceServiceID,
                                   std::shared_ptr<IMbnDeviceService>* service) = 0;

  virtual ~IMbnDeviceServicesContext() = default;
};

}  // namespace mbn
