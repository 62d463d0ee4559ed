// The ten event interfaces of the Mobile Broadband API. A caller implements the ones it wants
// and advises them on the manager that offers them (api/managers.h). Callbacks arrive on
// platform threads, never on the thread of the call that caused them and never while the
// platform holds a lock of its own, so a handler may call back into the API. Byte arrays are
// passed by pointer (null: the platform has no array) and are valid during the callback only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mbn/api/objects.h"

namespace mbn {

// Advised on IMbnInterfaceManager. The methods of all these event interfaces are pure, so a sink
// has to define even those it ignores. A class that implements several of them must be converted
// to the wanted interface before Advise, because the overloads are ambiguous otherwise, and it
// needs one Advise and one cookie for each.
class IMbnInterfaceManagerEvents {
 public:
  virtual ~IMbnInterfaceManagerEvents() = default;
  virtual HRESULT OnInterfaceArrival(const std::shared_ptr<IMbnInterface>& newInterface) = 0;
  // The object belongs to an interface that has gone, the case E_MBN_DEVICE_GONE stands for. Keep
  // the interface ID from the arrival instead of relying on reading it here.
  virtual HRESULT OnInterfaceRemoval(const std::shared_ptr<IMbnInterface>& oldInterface) = 0;
};

// The change events carry the object but not the new value. A handler reads it with the matching
// getter, such as GetReadyState after OnReadyStateChange, and may already see a later state. The
// two Complete events carry the id and the status of a request instead.
class IMbnInterfaceEvents {
 public:
  virtual ~IMbnInterfaceEvents() = default;
  virtual HRESULT OnInterfaceCapabilityAvailable(const std::shared_ptr<IMbnInterface>& newInterface) = 0;
  virtual HRESULT OnSubscriberInformationChange(const std::shared_ptr<IMbnInterface>& newInterface) = 0;
  virtual HRESULT OnReadyStateChange(const std::shared_ptr<IMbnInterface>& newInterface) = 0;
  virtual HRESULT OnEmergencyModeChange(const std::shared_ptr<IMbnInterface>& newInterface) = 0;
  virtual HRESULT OnHomeProviderAvailable(const std::shared_ptr<IMbnInterface>& newInterface) = 0;
  virtual HRESULT OnPreferredProvidersChange(const std::shared_ptr<IMbnInterface>& newInterface) = 0;
  virtual HRESULT OnSetPreferredProvidersComplete(const std::shared_ptr<IMbnInterface>& newInterface,
                                                  ULONG requestID, HRESULT status) = 0;
  // Answers ScanNetwork. No provider list comes with it; GetVisibleProviders gives that.
  virtual HRESULT OnScanNetworkComplete(const std::shared_ptr<IMbnInterface>& newInterface, ULONG requestID,
                                        HRESULT status) = 0;
};

// Despite the parameter name, newInterface is the registration object. IMbnRegistration has no
// getter for an interface ID, so a sink that serves several modems can't ask the object which one
// it belongs to.
class IMbnRegistrationEvents {
 public:
  virtual ~IMbnRegistrationEvents() = default;
  virtual HRESULT OnRegisterModeAvailable(const std::shared_ptr<IMbnRegistration>& newInterface) = 0;
  virtual HRESULT OnRegisterStateChange(const std::shared_ptr<IMbnRegistration>& newInterface) = 0;
  virtual HRESULT OnPacketServiceStateChange(const std::shared_ptr<IMbnRegistration>& newInterface) = 0;
  // Answers SetRegisterMode. As it runs on another thread, it may arrive before the caller has
  // stored the id that SetRegisterMode gave, so code that matches ids has to allow for that order.
  virtual HRESULT OnSetRegisterModeComplete(const std::shared_ptr<IMbnRegistration>& newInterface,
                                            ULONG requestID, HRESULT status) = 0;
};

class IMbnRadioEvents {
 public:
  virtual ~IMbnRadioEvents() = default;
  // Doesn't say whether the software or the hardware state changed; read both from the object.
  virtual HRESULT OnRadioStateChange(const std::shared_ptr<IMbnRadio>& newInterface) = 0;
  virtual HRESULT OnSetSoftwareRadioStateComplete(const std::shared_ptr<IMbnRadio>& newInterface,
                                                  ULONG requestID, HRESULT status) = 0;
};

class IMbnSignalEvents {
 public:
  virtual ~IMbnSignalEvents() = default;
  // Carries no reading: take it from GetSignalStrength and GetSignalError.
  virtual HRESULT OnSignalStateChange(const std::shared_ptr<IMbnSignal>& newInterface) = 0;
};

// Advised on IMbnConnectionManager, not on the interface manager, so its cookie goes back to the
// Unadvise of the connection manager.
class IMbnConnectionManagerEvents {
 public:
  virtual ~IMbnConnectionManagerEvents() = default;
  virtual HRESULT OnConnectionArrival(const std::shared_ptr<IMbnConnection>& newConnection) = 0;
  virtual HRESULT OnConnectionRemoval(const std::shared_ptr<IMbnConnection>& oldConnection) = 0;
};

// The Complete events answer one Connect or Disconnect through requestID. The state change events
// have no id and can't be tied to a call; after OnConnectStateChange, ask GetConnectionState.
class IMbnConnectionEvents {
 public:
  virtual ~IMbnConnectionEvents() = default;
  virtual HRESULT OnConnectComplete(const std::shared_ptr<IMbnConnection>& newConnection, ULONG requestID,
                                    HRESULT status) = 0;
  virtual HRESULT OnDisconnectComplete(const std::shared_ptr<IMbnConnection>& newConnection, ULONG requestID,
                                       HRESULT status) = 0;
  virtual HRESULT OnConnectStateChange(const std::shared_ptr<IMbnConnection>& newConnection) = 0;
  virtual HRESULT OnVoiceCallStateChange(const std::shared_ptr<IMbnConnection>& newConnection) = 0;
};

// In OnSmsReadComplete, compare moreMsgs with VARIANT_FALSE: VARIANT_TRUE is -1, so a test against
// 1 would miss it and take a partial read for the whole.
class IMbnSmsEvents {
 public:
  virtual ~IMbnSmsEvents() = default;
  virtual HRESULT OnSmsConfigurationChange(const std::shared_ptr<IMbnSms>& sms) = 0;
  virtual HRESULT OnSetSmsConfigurationComplete(const std::shared_ptr<IMbnSms>& sms, ULONG requestID,
                                                HRESULT status) = 0;
  virtual HRESULT OnSmsSendComplete(const std::shared_ptr<IMbnSms>& sms, ULONG requestID, HRESULT status) = 0;
  // messages is null when the read delivered no array.
  virtual HRESULT OnSmsReadComplete(const std::shared_ptr<IMbnSms>& sms, MBN_SMS_FORMAT smsFormat,
                                    const std::vector<MBN_SMS_READ_MSG>* messages, VARIANT_BOOL moreMsgs,
                                    ULONG requestID, HRESULT status) = 0;
  // Has no request id, since no call asks for it. Copy what is needed from messages before passing
  // work to another thread.
  virtual HRESULT OnSmsNewClass0Message(const std::shared_ptr<IMbnSms>& sms, MBN_SMS_FORMAT smsFormat,
                                        const std::vector<MBN_SMS_READ_MSG>* messages) = 0;
  virtual HRESULT OnSmsDeleteComplete(const std::shared_ptr<IMbnSms>& sms, ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnSmsStatusChange(const std::shared_ptr<IMbnSms>& sms) = 0;
};

// In the Complete events here status comes before requestID, the reverse of the order in the SMS,
// connection, radio and registration events. Both are integers, so a direct call with the two
// swapped can compile unnoticed.
class IMbnDeviceServicesEvents {
 public:
  virtual ~IMbnDeviceServicesEvents() = default;
  virtual HRESULT OnQuerySupportedCommandsComplete(const std::shared_ptr<IMbnDeviceService>& service,
                                                   const std::vector<ULONG>* commandIDList, HRESULT status,
                                                   ULONG requestID) = 0;
  virtual HRESULT OnOpenCommandSessionComplete(const std::shared_ptr<IMbnDeviceService>& service,
                                               HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnCloseCommandSessionComplete(const std::shared_ptr<IMbnDeviceService>& service,
                                                HRESULT status, ULONG requestID) = 0;
  // responseID and requestID are both ULONG but differ in meaning: requestID is the one that
  // matches the SetCommand call. Test deviceServiceData for null before reading it; an empty array
  // is a different answer.
  virtual HRESULT OnSetCommandComplete(const std::shared_ptr<IMbnDeviceService>& service, ULONG responseID,
                                       const Bytes* deviceServiceData, HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnQueryCommandComplete(const std::shared_ptr<IMbnDeviceService>& service, ULONG responseID,
                                         const Bytes* deviceServiceData, HRESULT status, ULONG requestID) = 0;
  // Not the answer to a call, hence an eventID and no request id.
  virtual HRESULT OnEventNotification(const std::shared_ptr<IMbnDeviceService>& service, ULONG eventID,
                                      const Bytes* deviceServiceData) = 0;
  virtual HRESULT OnOpenDataSessionComplete(const std::shared_ptr<IMbnDeviceService>& service, HRESULT status,
                                            ULONG requestID) = 0;
  virtual HRESULT OnCloseDataSessionComplete(const std::shared_ptr<IMbnDeviceService>& service, HRESULT status,
                                             ULONG requestID) = 0;
  virtual HRESULT OnWriteDataComplete(const std::shared_ptr<IMbnDeviceService>& service, HRESULT status,
                                      ULONG requestID) = 0;
  virtual HRESULT OnReadData(const std::shared_ptr<IMbnDeviceService>& service, const Bytes* deviceServiceData) = 0;
  // Passes the interface ID instead of an object; GetDeviceServicesContext takes the same kind of
  // ID.
  virtual HRESULT OnInterfaceStateChange(const std::u16string& interfaceID,
                                         MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) = 0;
};

// OnEventNotification also exists in IMbnDeviceServicesEvents with other parameters, so a class
// that implements both interfaces has to override both overloads.
class IMbnVendorSpecificEvents {
 public:
  virtual ~IMbnVendorSpecificEvents() = default;
  virtual HRESULT OnEventNotification(const std::shared_ptr<IMbnVendorSpecificOperation>& operation,
                                      const Bytes* vendorSpecificData) = 0;
  // Unlike the other Complete events it has no status: a handler learns that the request ended and
  // which data came back.
  virtual HRESULT OnSetVendorSpecificComplete(const std::shared_ptr<IMbnVendorSpecificOperation>& operation,
                                              const Bytes* vendorSpecificData, ULONG requestID) = 0;
};

}  // namespace mbn
