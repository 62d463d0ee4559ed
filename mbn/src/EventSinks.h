// The three sinks of the platform's event interfaces. Each turns every callback into a mediator
// message and keeps no device state; the device-services sink also signals the completion
// events on which the device-services extension waits. One of each per process, made and
// advised by its registration message, unadvised and deleted by its unregister message.
#pragma once

#include <atomic>
#include <memory>

#include "MbnDevice/CMBNDeviceMediator.h"
#include "SinkRegistration.h"
#include "platform/mbn/api/events.h"

namespace Korvo::Ostrand {

// IUnknown by hand: Release never deletes, the unregister message does.
class CSinkUnknown {
 public:
  // The atomic increment returns this caller's own new count, even when several threads add
  // references at once.
  ULONG AddRef() { return static_cast<ULONG>(++m_refCount); }
  // A count of 0 has no effect here, so the count does not protect the sink from deletion;
  // unadvising before the delete does.
  ULONG Release() { return static_cast<ULONG>(--m_refCount); }

 protected:
  // Starts at 0 because making the sink takes no reference. In CSinkRegistration an advice that
  // succeeds keeps the reference QueryInterface took, and Unadvise gives it back.
  std::atomic<LONG> m_refCount{0};
};

// Two event interfaces on one object mean two base addresses and two separate advices, so the
// single-interface helpers RegisterOne and UnregisterOne do not fit this sink.
class CMBNInterfaceEventsSink : public mbn::IMbnInterfaceManagerEvents,
                                public mbn::IMbnInterfaceEvents,
                                public CSinkUnknown {
 public:
  // Callers should put a value in the answer before sending the message, since
  // CSinkRegistration::Register does not write it when there is no mediator.
  static void Register(HRESULT* answer);  // message 4
  static void Unregister();               // message 5

  // Has to return the address of the base that iid names, as the connection point casts the void
  // pointer straight back to that type. Success must also add a reference, because
  // CSinkRegistration releases one on a failed Advise and on Unadvise.
  HRESULT QueryInterface(MbnIid iid, void** object);

  HRESULT OnInterfaceArrival(const std::shared_ptr<mbn::IMbnInterface>& newInterface) override;
  HRESULT OnInterfaceRemoval(const std::shared_ptr<mbn::IMbnInterface>& oldInterface) override;
  HRESULT OnInterfaceCapabilityAvailable(const std::shared_ptr<mbn::IMbnInterface>& newInterface) override;
  HRESULT OnSubscriberInformationChange(const std::shared_ptr<mbn::IMbnInterface>& newInterface) override;
  HRESULT OnReadyStateChange(const std::shared_ptr<mbn::IMbnInterface>& newInterface) override;
  HRESULT OnEmergencyModeChange(const std::shared_ptr<mbn::IMbnInterface>& newInterface) override;
  HRESULT OnHomeProviderAvailable(const std::shared_ptr<mbn::IMbnInterface>& newInterface) override;
  HRESULT OnPreferredProvidersChange(const std::shared_ptr<mbn::IMbnInterface>& newInterface) override;
  // The requestID pairs this completion with the call that started it, and status carries that
  // call's outcome; the plain change callbacks above have neither.
  HRESULT OnSetPreferredProvidersComplete(const std::shared_ptr<mbn::IMbnInterface>& newInterface, ULONG requestID,
                                          HRESULT status) override;
  HRESULT OnScanNetworkComplete(const std::shared_ptr<mbn::IMbnInterface>& newInterface, ULONG requestID,
                                HRESULT status) override;

 private:
  // Private with the friend below, so that outside the class only CSinkRegistration can make or
  // delete the sink, which keeps it to one per process.
  CMBNInterfaceEventsSink() = default;
  ~CMBNInterfaceEventsSink() override = default;
  friend class CSinkRegistration<CMBNInterfaceEventsSink>;
  // Takes the advice record along with the iid because this sink has two, and each needs its own
  // cookie.
  HRESULT Advise(MbnIid iid, SinkAdvice& advice, const SinkAdviceTexts& texts);
  // Message 2 or 3 for an interface-data callback named `callback`.
  HRESULT ForwardInterfaceInfo(const char* callback, int message, const std::shared_ptr<mbn::IMbnInterface>& mbnInterface);

  // CSinkRegistration::Register sets this before it advises anything, so the first callback
  // already finds it. The sink does not own it.
  CMBNDeviceMediator* m_mediator = nullptr;
  // A non-null point means advised: a second registration then skips the interface, and Unadvise
  // goes to the same point with the stored cookie.
  SinkAdvice m_managerEvents;
  SinkAdvice m_interfaceEvents;
};

class CMBNDeviceServiceEventsSink : public mbn::IMbnDeviceServicesEvents, public CSinkUnknown {
 public:
  static void Register(HRESULT* answer);  // message 13
  static void Unregister();               // message 14

  HRESULT QueryInterface(MbnIid iid, void** object);

  HRESULT OnQuerySupportedCommandsComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service,
                                           const std::vector<ULONG>* commandIDList, HRESULT status,
                                           ULONG requestID) override;
  HRESULT OnOpenCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                                       ULONG requestID) override;
  HRESULT OnCloseCommandSessionComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, HRESULT status,
                                        ULONG requestID) override;
  // The data comes by pointer, which can be null, unlike the references beside it, so check it
  // before reading.
  HRESULT OnSetCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG responseID,
                               const mbn::Bytes* deviceServiceData, HRESULT status, ULONG requestID) override;
  HRESULT OnQueryCommandComplete(const std::shared_ptr<mbn::IMbnDeviceService>& service, ULONG responseID,
                                 const mbn::Bytes* deviceServiceData, HRESULT status, ULONG requestID) override;
  // Answers no request, hence no requestID or status.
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
  // The one callback here without a service object; it names the interface by its ID string.
  HRESULT OnInterfaceStateChange(const std::u16string& interfaceID,
                                 mbn::MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) override;

 private:
  // Not defaulted as in the other sinks: the five members below are raw handles, which a defaulted
  // destructor would leave open.
  CMBNDeviceServiceEventsSink();
  ~CMBNDeviceServiceEventsSink() override;
  friend class CSinkRegistration<CMBNDeviceServiceEventsSink>;

  CMBNDeviceMediator* m_mediator = nullptr;
  SinkAdvice m_advice;
  // One handle for each name in CompletionEvents.h. Handles from OpenCompletionEvent are shared by
  // name and counted, so they go back through CloseCompletionEvent; a direct CloseHandle would
  // break the event for its other openers. Null means not opened, and CloseCompletionEvent accepts
  // it.
  HANDLE m_hOpenCommandSessionCompleteEvent = nullptr;
  HANDLE m_hSetCommandCompleteEvent = nullptr;
  HANDLE m_hCloseCommandSessionCompleteEvent = nullptr;
  HANDLE m_hOpenDataSessionCompleteEvent = nullptr;
  HANDLE m_hCloseDataSessionCompleteEvent = nullptr;
};

// With a single event interface, one advice record is enough, and the shared RegisterOne,
// UnregisterOne and QueryInterface templates can serve it.
class CMBNVendorSpecificEventsSink : public mbn::IMbnVendorSpecificEvents, public CSinkUnknown {
 public:
  static void Register(HRESULT* answer);  // message 7
  static void Unregister();               // message 8

  HRESULT QueryInterface(MbnIid iid, void** object);

  // Has no requestID because the device sends it unasked; OnSetVendorSpecificComplete below
  // answers a request and carries one.
  HRESULT OnEventNotification(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>& operation,
                              const mbn::Bytes* vendorSpecificData) override;
  HRESULT OnSetVendorSpecificComplete(const std::shared_ptr<mbn::IMbnVendorSpecificOperation>& operation,
                                      const mbn::Bytes* vendorSpecificData, ULONG requestID) override;

 private:
  CMBNVendorSpecificEventsSink() = default;
  ~CMBNVendorSpecificEventsSink() override = default;
  friend class CSinkRegistration<CMBNVendorSpecificEventsSink>;

  CMBNDeviceMediator* m_mediator = nullptr;
  // The member's name matters: RegisterOne and UnregisterOne reach it as sink.m_advice.
  SinkAdvice m_advice;
};

}  // namespace Korvo::Ostrand
