// The one object through which the library hears from the platform: the completions of its
// own requests and the modem's unsolicited changes. Each handler logs, keeps the reported
// object as the cached one, stores what the waiting request needs, reports selected events to
// the client's callback and sets the request's completion event.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "mbim/src/library_state.h"
#include "platform/mbn/api/events.h"

namespace tarnwell {

// Event-mask bits of RegisterEvents.
enum EventMaskBit : ULONG {
  kMaskRadio = 0x1,
  kMaskRegistration = 0x2,
  kMaskSignal = 0x4,
  kMaskInterface = 0x8,
  kMaskConnectionPresence = 0x10,
  kMaskConnectionState = 0x20,
  kMaskSms = 0x40,
  kMaskInterfacePresence = 0x80,
};
// The category the client's callback receives with a change. Registration changes come as
// interface events (8, not 2), as callers written for the library expect.
enum EventCategory : ULONG {
  kCategoryRadio = 1,
  kCategorySignal = 4,
  kCategoryInterface = 8,
  kCategoryRegistration = kCategoryInterface,
  kCategoryConnectionPresence = 16,
  kCategoryConnectionState = 32,
  kCategorySms = 64,
  kCategoryInterfacePresence = 128,
  kCategoryDeviceService = 256,  // device-service notifications and read data
};
inline constexpr ULONG kServiceFlagsRegistered = 0x300;
inline constexpr ULONG kServiceFlagEvents = 0x100;

using ArrivalHandler = void (*)(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, BOOL arrived);

class CMbnSinks final : public mbn::IMbnRadioEvents,
                        public mbn::IMbnRegistrationEvents,
                        public mbn::IMbnSignalEvents,
                        public mbn::IMbnInterfaceEvents,
                        public mbn::IMbnInterfaceManagerEvents,
                        public mbn::IMbnConnectionManagerEvents,
                        public mbn::IMbnConnectionEvents,
                        public mbn::IMbnSmsEvents,
                        public mbn::IMbnDeviceServicesEvents,
                        public mbn::IMbnVendorSpecificEvents {
 public:
  CMbnSinks();

  // The count only: at 0 the sink logs and stays; ShutdownMbnManagers destroys it.
  ULONG AddRef();
  ULONG Release();

  // Settings, all read by the handlers under the state's lock.
  void SetInterfaceId(std::u16string_view id);
  void SetClientCallback(MbnEventCallback callback, ULONG mask);
  void SetServiceCallback(MbnEventCallback callback, ULONG flags);
  void SetReadDataCallback(MbnEventCallback callback);
  void SetArrivalHandler(ArrivalHandler handler);
  std::u16string InterfaceId() const;

  // Radio
  HRESULT OnRadioStateChange(const std::shared_ptr<mbn::IMbnRadio>& radio) override;
  HRESULT OnSetSoftwareRadioStateComplete(const std::shared_ptr<mbn::IMbnRadio>& radio, ULONG requestID,
                                          HRESULT status) override;
  // Registration
  HRESULT OnRegisterModeAvailable(const std::shared_ptr<mbn::IMbnRegistration>& registration) override;
  HRESULT OnRegisterStateChange(const std::shared_ptr<mbn::IMbnRegistration>& registration) override;
  HRESULT OnPacketServiceStateChange(const std::shared_ptr<mbn::IMbnRegistration>& registration) override;
  HRESULT OnSetRegisterModeComplete(const std::shared_ptr<mbn::IMbnRegistration>& registration, ULONG requestID,
                                    HRESULT status) override;
  // Signal
  HRESULT OnSignalStateChange(const std::shared_ptr<mbn::IMbnSignal>& signal) override;
  // Interface
  HRESULT OnInterfaceCapabilityAvailable(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) override;
  HRESULT OnSubscriberInformationChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) override;
  HRESULT OnReadyStateChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) override;
  HRESULT OnEmergencyModeChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) override;
  HRESULT OnHomeProviderAvailable(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) override;
  HRESULT OnPreferredProvidersChange(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) override;
  HRESULT OnSetPreferredProvidersComplete(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, ULONG requestID,
                                          HRESULT status) override;
  HRESULT OnScanNetworkComplete(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface, ULONG requestID,
                                HRESULT status) override;
  // Interface manager
  HRESULT OnInterfaceArrival(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) override;
  HRESULT OnInterfaceRemoval(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) override;
  // Connection manager
  HRESULT OnConnectionArrival(const std::shared_ptr<mbn::IMbnConnection>& connection) override;
  HRESULT OnConnectionRemoval(const std::shared_ptr<mbn::IMbnConnection>& connection) override;
  // Connection
  HRESULT OnConnectComplete(const std::shared_ptr<mbn::IMbnConnection>& connection, ULONG requestID,
                            HRESULT status) override;
  HRESULT OnDisconnectComplete(const std::shared_ptr<mbn::IMbnConnection>& connection, ULONG requestID,
                               HRESULT status) override;
  HRESULT OnConnectStateChange(const std::shared_ptr<mbn::IMbnConnection>& connection) override;
  HRESULT OnVoiceCallStateChange(const std::shared_ptr<mbn::IMbnConnection>& connection) override;
  // SMS
  HRESULT OnSmsConfigurationChange(const std::shared_ptr<mbn::IMbnSms>& sms) override;
  HRESULT OnSetSmsConfigurationComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG requestID,
                                        HRESULT status) override;
  HRESULT OnSmsSendComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG requestID, HRESULT status) override;
  HRESULT OnSmsReadComplete(const std::shared_ptr<mbn::IMbnSms>& sms, mbn::MBN_SMS_FORMAT smsFormat,
                            const std::vector<mbn::MBN_SMS_READ_MSG>* messages, mbn::VARIANT_BOOL moreMsgs,
                            ULONG requestID, HRESULT status) override;
  HRESULT OnSmsNewClass0Message(const std::shared_ptr<mbn::IMbnSms>& sms, mbn::MBN_SMS_FORMAT smsFormat,
                                const std::vector<mbn::MBN_SMS_READ_MSG>* messages) override;
  HRESULT OnSmsDeleteComplete(const std::shared_ptr<mbn::IMbnSms>& sms, ULONG requestID, HRESULT status) override;
  HRESULT OnSmsStatusChange(const std::shared_ptr<mbn::IMbnSms>& sms) override;
  // Device services
  HRESULT OnQuerySupportedCommandsComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                                           const std::vector<ULONG>* commandIDList, HRESULT status,
                                           ULONG requestID) override;
  HRESULT OnOpenCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                                       ULONG requestID) override;
  HRESULT OnCloseCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                                        ULONG requestID) override;
  HRESULT OnSetCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG responseID,
                               const mbn::Bytes* deviceServiceData, HRESULT status, ULONG requestID) override;
  HRESULT OnQueryCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG responseID,
                                 const mbn::Bytes* deviceServiceData, HRESULT status, ULONG requestID) override;
  HRESULT OnEventNotification(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG eventID,
                              const mbn::Bytes* deviceServiceData) override;
  HRESULT OnOpenDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                                    ULONG requestID) override;
  HRESULT OnCloseDataSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                                     ULONG requestID) override;
  HRESULT OnWriteDataComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                              ULONG requestID) override;
  HRESULT OnReadData(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                     const mbn::Bytes* deviceServiceData) override;
  HRESULT OnInterfaceStateChange(const std::u16string& interfaceID,
                                 mbn::MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) override;
  // Vendor specific
  HRESULT OnEventNotification(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>& operation,
                              const mbn::Bytes* vendorSpecificData) override;
  HRESULT OnSetVendorSpecificComplete(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>& operation,
                                      const mbn::Bytes* vendorSpecificData, ULONG requestID) override;

 private:
  // What the client's callback is told of a change: its mask bit, category and code.
  struct Notice {
    ULONG bit;
    EventCategory category;
    ULONG code;
  };

  // Calls the client callback when the mask has the bit; `interfaceId` null: the sink's id.
  void Notify(ULONG bit, EventCategory category, ULONG code, const std::u16string* interfaceId = nullptr);
  // Stores a completion's status for the waiting call.
  static void StoreStatus(HRESULT status);

  // The steps the handlers share after their log line. A change: keep the reported object,
  // tell the client, wake the request waiting on `wake`.
  template <class T>
  HRESULT Changed(std::shared_ptr<T> CachedObjects::*slot, const std::shared_ptr<T>& reported, Notice notice,
                  std::optional<EventId> wake = std::nullopt);
  // The same, but the client is told only while no request of the kind has taken `gate`'s signal.
  template <class T>
  HRESULT ChangedGated(std::shared_ptr<T> CachedObjects::*slot, const std::shared_ptr<T>& reported, EventId gate,
                       Notice notice);
  // A completion: keep the reported object, store the status for the waiting call, wake it.
  template <class T>
  static HRESULT Completed(std::shared_ptr<T> CachedObjects::*slot, const std::shared_ptr<T>& reported,
                           HRESULT status, std::optional<EventId> wake = std::nullopt);
  static HRESULT Completed(HRESULT status, std::optional<EventId> wake);

  ArrivalHandler CurrentArrivalHandler() const;

  std::atomic<LONG> references_{0};
  // Guarded by the state's lock.
  std::u16string interfaceId_ = u"Unknown";
  MbnEventCallback callback_ = nullptr;
  ULONG mask_ = 0;
  MbnEventCallback serviceCallback_ = nullptr;
  ULONG serviceFlags_ = 0;
  MbnEventCallback readDataCallback_ = nullptr;
  ArrivalHandler arrivalHandler_ = nullptr;
};

}  // namespace tarnwell
