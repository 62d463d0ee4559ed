// The interface object and its registration, radio and signal objects.
#include "platform/mbn/backend/object_events.h"

namespace mbn::backend {
namespace {

// A snapshot of the subscriber ID. It holds its own string and no link to the core, so it stays
// readable after the interface is gone and does not follow later changes of the state; a caller
// that wants the new value has to ask the interface again.
class SubscriberInformation final : public IMbnSubscriberInformation {
 public:
  explicit SubscriberInformation(std::u16string subscriberId) : subscriberId_(std::move(subscriberId)) {}
  HRESULT get_SubscriberID(std::u16string* subscriberID) override {
    if (subscriberID == nullptr) return E_POINTER;
    *subscriberID = subscriberId_;
    return S_OK;
  }

 private:
  std::u16string subscriberId_;
};

}  // namespace

// ---- interface ----

HRESULT InterfaceObject::get_InterfaceID(std::u16string* interfaceID) {
  if (interfaceID == nullptr) return E_POINTER;
  *interfaceID = origin_.interfaceId;  // readable after removal: removal handlers ask for it
  return S_OK;
}

// Builds the notification argument of a Query from the bare name of an event method. It uses core_
// and origin_ unqualified, so it works only inside members that have both. InterfaceObjectOf
// selects the object that goes with the event, and has to match the InterfaceObject type argument.
#define MBN_INTERFACE_NOTIFICATION(method)                                                                  \
  Notification<IMbnInterfaceEvents, InterfaceObject>(core_, origin_, &ModemCore::InterfaceObjectOf, \
                                                     &IMbnInterfaceEvents::method)

HRESULT InterfaceObject::GetInterfaceCapability(MBN_INTERFACE_CAPS* caps) {
  // As in the other getters, a null pointer is refused before the core is involved, so such a call
  // consumes no scripted answer.
  if (caps == nullptr) return E_POINTER;
  // The last lambda writes through the caller's pointer and captures by reference, so it is good
  // only during this call. The notification is built from core_ and origin_ instead and does not
  // refer to the caller's storage.
  return core_->Query(origin_, "GetInterfaceCapability", MBN_INTERFACE_NOTIFICATION(OnInterfaceCapabilityAvailable),
                      [&](InterfaceState& s) { *caps = s.script.caps; });
}

HRESULT InterfaceObject::GetSubscriberInformation(std::shared_ptr<IMbnSubscriberInformation>* info) {
  if (info == nullptr) return E_POINTER;
  // Each successful read makes a new information object from the ID in the state at that moment,
  // so two calls give two separate objects even when the ID is the same.
  return core_->Query(origin_, "GetSubscriberInformation", MBN_INTERFACE_NOTIFICATION(OnSubscriberInformationChange),
                      [&](InterfaceState& s) { *info = std::make_shared<SubscriberInformation>(s.script.subscriberId); });
}

HRESULT InterfaceObject::GetReadyState(MBN_READY_STATE* state) {
  if (state == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetReadyState", MBN_INTERFACE_NOTIFICATION(OnReadyStateChange),
                      [&](InterfaceState& s) { *state = s.script.readyState; });
}

HRESULT InterfaceObject::InEmergencyMode(VARIANT_BOOL* emergencyMode) {
  if (emergencyMode == nullptr) return E_POINTER;
  // The flag is mapped by hand because COM's true value for VARIANT_BOOL is -1, not the 1 that a
  // converted bool would give; callers may compare with VARIANT_TRUE.
  return core_->Query(origin_, "InEmergencyMode", MBN_INTERFACE_NOTIFICATION(OnEmergencyModeChange),
                      [&](InterfaceState& s) { *emergencyMode = s.script.emergencyMode ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT InterfaceObject::GetHomeProvider(MBN_PROVIDER* provider) {
  if (provider == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetHomeProvider", MBN_INTERFACE_NOTIFICATION(OnHomeProviderAvailable),
                      [&](InterfaceState& s) { *provider = s.script.homeProvider; });
}

HRESULT InterfaceObject::GetPreferredProviders(std::vector<MBN_PROVIDER>* providers) {
  if (providers == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetPreferredProviders", MBN_INTERFACE_NOTIFICATION(OnPreferredProvidersChange),
                      [&](InterfaceState& s) { *providers = s.script.preferredProviders; });
}

HRESULT InterfaceObject::GetVisibleProviders(ULONG* age, std::vector<MBN_PROVIDER>* providers) {
  // The list and its age are read together in one pass over the state, so they belong to each
  // other; neither can be asked for alone.
  if (age == nullptr || providers == nullptr) return E_POINTER;
  // A pending list comes with the end of the scan the platform starts for it.
  auto scanDone = [core = core_, origin = origin_](std::uint64_t) {
    // Written out instead of using the notification macro because OnScanNetworkComplete also takes
    // a request ID and a status. The lambda copies the core and the origin rather than capturing
    // this, so it does not depend on this object still existing when it runs.
    core->DeliverObjectEvent<IMbnInterfaceEvents, InterfaceObject>(
        origin, &ModemCore::InterfaceObjectOf,
        [](IMbnInterfaceEvents* sink, const std::shared_ptr<InterfaceObject>& object) {
          // The ID is a fixed 0 because no ScanNetwork call by the client stands behind this scan.
          // Sinks that match completions to the IDs they were given have to allow for it.
          sink->OnScanNetworkComplete(object, 0, S_OK);
        });
  };
  return core_->Query(origin_, "GetVisibleProviders", scanDone, [&](InterfaceState& s) {
    *age = s.script.visibleProvidersAge;
    *providers = s.script.visibleProviders;
  });
}

// Starts a scan that ends in OnScanNetworkComplete with the scripted status. The event carries no
// providers; a client reads them with GetVisibleProviders afterwards.
HRESULT InterfaceObject::ScanNetwork(ULONG* requestID) {
  return core_->Request(
      origin_, Entry("ScanNetwork"),
      [&](InterfaceState& s) {
        return PlanFor(*core_, s, "ScanNetwork", [&](const scenario::OpScript& script) {
          // No state change is passed, unlike in SetRegisterMode, so the completion itself leaves
          // the scripted provider list and its age as they are.
          return Completion<IMbnInterfaceEvents, InterfaceObject>(core_, origin_, &ModemCore::InterfaceObjectOf,
                                                                  &IMbnInterfaceEvents::OnScanNetworkComplete,
                                                                  script.status);
        });
      },
      requestID);
}

// Unlike the getters of the other child objects below, this one asks the scenario for an answer,
// so a script can make it fail.
HRESULT InterfaceObject::GetConnection(std::shared_ptr<IMbnConnection>* connection) {
  if (connection == nullptr) return E_POINTER;
  return core_->Read(origin_, [&](InterfaceState& s) {
    // Filled by Answer but not read here: only the returned result decides whether a connection is
    // handed out.
    scenario::OpScript script;
    const HRESULT result = core_->Answer(s, "GetConnection", &script);
    // The caller's pointer is written only on success. After a failure it keeps its earlier value,
    // so callers must look at the result before using it.
    if (SUCCEEDED(result)) *connection = core_->ConnectionOf(s);
    return result;
  });
}

// This and the four getters that follow consult no scripted answer: once Read runs the lambda,
// they succeed. A failure can therefore come only from the null check or from Read itself. The
// child objects answer for their own operations, so scripted errors show up there.
HRESULT InterfaceObject::GetRegistration(std::shared_ptr<IMbnRegistration>* registration) {
  if (registration == nullptr) return E_POINTER;
  return core_->Read(origin_, [&](InterfaceState& s) {
    *registration = core_->RegistrationOf(s);
    return S_OK;
  });
}

HRESULT InterfaceObject::GetRadio(std::shared_ptr<IMbnRadio>* radio) {
  if (radio == nullptr) return E_POINTER;
  return core_->Read(origin_, [&](InterfaceState& s) {
    *radio = core_->RadioOf(s);
    return S_OK;
  });
}

HRESULT InterfaceObject::GetSignal(std::shared_ptr<IMbnSignal>* signal) {
  if (signal == nullptr) return E_POINTER;
  return core_->Read(origin_, [&](InterfaceState& s) {
    *signal = core_->SignalOf(s);
    return S_OK;
  });
}

HRESULT InterfaceObject::GetSms(std::shared_ptr<IMbnSms>* sms) {
  if (sms == nullptr) return E_POINTER;
  return core_->Read(origin_, [&](InterfaceState& s) {
    *sms = core_->SmsOf(s);
    return S_OK;
  });
}

HRESULT InterfaceObject::GetVendorSpecificOperation(std::shared_ptr<IMbnVendorSpecificOperation>* operation) {
  if (operation == nullptr) return E_POINTER;
  return core_->Read(origin_, [&](InterfaceState& s) {
    *operation = core_->VendorOf(s);
    return S_OK;
  });
}

// ---- registration ----

#define MBN_REGISTRATION_NOTIFICATION(method)                                                                \
  Notification<IMbnRegistrationEvents, RegistrationObject>(core_, origin_, &ModemCore::RegistrationOf, \
                                                           &IMbnRegistrationEvents::method)

HRESULT RegistrationObject::GetRegisterState(MBN_REGISTER_STATE* registerState) {
  if (registerState == nullptr) return E_POINTER;
  // The registration getters share a few events. State has its own, while mode, provider ID and
  // provider name all use OnRegisterModeAvailable, and the two data class getters use
  // OnPacketServiceStateChange. A sink cannot tell from the event alone which of the values was
  // asked for.
  return core_->Query(origin_, "GetRegisterState", MBN_REGISTRATION_NOTIFICATION(OnRegisterStateChange),
                      [&](InterfaceState& s) { *registerState = s.script.registration.state; });
}

HRESULT RegistrationObject::GetRegisterMode(MBN_REGISTER_MODE* registerMode) {
  if (registerMode == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetRegisterMode", MBN_REGISTRATION_NOTIFICATION(OnRegisterModeAvailable),
                      [&](InterfaceState& s) { *registerMode = s.script.registration.mode; });
}

HRESULT RegistrationObject::GetProviderID(std::u16string* providerID) {
  if (providerID == nullptr) return E_POINTER;
  // Uses the register mode event, the same one that SetRegisterMode names to follow its
  // completion, as that call can change the provider ID too.
  return core_->Query(origin_, "GetProviderID", MBN_REGISTRATION_NOTIFICATION(OnRegisterModeAvailable),
                      [&](InterfaceState& s) { *providerID = s.script.registration.providerId; });
}

HRESULT RegistrationObject::GetProviderName(std::u16string* providerName) {
  if (providerName == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetProviderName", MBN_REGISTRATION_NOTIFICATION(OnRegisterModeAvailable),
                      [&](InterfaceState& s) { *providerName = s.script.registration.providerName; });
}

HRESULT RegistrationObject::GetAvailableDataClasses(ULONG* availableDataClasses) {
  if (availableDataClasses == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetAvailableDataClasses", MBN_REGISTRATION_NOTIFICATION(OnPacketServiceStateChange),
                      [&](InterfaceState& s) { *availableDataClasses = s.script.registration.availableDataClasses; });
}

HRESULT RegistrationObject::GetCurrentDataClass(ULONG* currentDataClass) {
  if (currentDataClass == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetCurrentDataClass", MBN_REGISTRATION_NOTIFICATION(OnPacketServiceStateChange),
                      [&](InterfaceState& s) { *currentDataClass = s.script.registration.currentDataClass; });
}

HRESULT RegistrationObject::GetRegistrationNetworkError(ULONG* registrationNetworkError) {
  if (registrationNetworkError == nullptr) return E_POINTER;
  // Neither of the two network error getters names an event, so there is no notification for a
  // client to wait for.
  return core_->Query(origin_, "GetRegistrationNetworkError", nullptr, [&](InterfaceState& s) {
    *registrationNetworkError = s.script.registration.registrationNetworkError;
  });
}

HRESULT RegistrationObject::GetPacketAttachNetworkError(ULONG* packetAttachNetworkError) {
  if (packetAttachNetworkError == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetPacketAttachNetworkError", nullptr, [&](InterfaceState& s) {
    *packetAttachNetworkError = s.script.registration.packetAttachNetworkError;
  });
}

// The mode and the provider ID go into the request's entry, the ID as UTF-8 payload even when the
// mode is not manual. The data class is not part of the entry; it shows only in the state after
// completion.
HRESULT RegistrationObject::SetRegisterMode(MBN_REGISTER_MODE registerMode, const std::u16string& providerID,
                                            ULONG dataClass, ULONG* requestID) {
  const Bytes payload = Utf8Bytes(providerID);
  return core_->Request(
      origin_, Entry("SetRegisterMode", {}, registerMode, &payload),
      [&](InterfaceState& s) {
        return PlanFor(*core_, s, "SetRegisterMode", [&](const scenario::OpScript& script) {
          // The state change is handed over together with the status and both events, so it
          // belongs to the completion and is not made here. A getter called right after this
          // method returns may still see the old mode.
          return Completion<IMbnRegistrationEvents, RegistrationObject>(
              core_, origin_, &ModemCore::RegistrationOf, &IMbnRegistrationEvents::OnSetRegisterModeComplete,
              script.status,
              [registerMode, providerID, dataClass](InterfaceState& state) {
                state.script.registration.mode = registerMode;
                // The provider ID counts only in manual mode; in other modes the earlier one
                // stays. With manual mode, provider "00101" and data class 0, the mode and the ID
                // change while the current data class keeps its value.
                if (registerMode == MBN_REGISTER_MODE_MANUAL) state.script.registration.providerId = providerID;
                // Zero means no choice of data class, so it must not overwrite the current one.
                // The available classes are not consulted.
                if (dataClass != 0) state.script.registration.currentDataClass = dataClass;
              },
              &IMbnRegistrationEvents::OnRegisterModeAvailable);
        });
      },
      requestID);
}

// ---- radio ----

HRESULT RadioObject::get_SoftwareRadioState(MBN_RADIO* radioState) {
  if (radioState == nullptr) return E_POINTER;
  // The radio getters name no event, although OnRadioStateChange exists and follows a completed
  // SetSoftwareRadioState.
  return core_->Query(origin_, "get_SoftwareRadioState", nullptr,
                      [&](InterfaceState& s) { *radioState = s.script.softwareRadio; });
}

HRESULT RadioObject::get_HardwareRadioState(MBN_RADIO* radioState) {
  if (radioState == nullptr) return E_POINTER;
  return core_->Query(origin_, "get_HardwareRadioState", nullptr,
                      [&](InterfaceState& s) { *radioState = s.script.hardwareRadio; });
}

// Changes the software switch alone. The hardware state is separate and is neither checked nor
// altered, so the software radio can be set on while the hardware radio reads off.
HRESULT RadioObject::SetSoftwareRadioState(MBN_RADIO radioState, ULONG* requestID) {
  return core_->Request(
      origin_, Entry("SetSoftwareRadioState", {}, radioState),
      [&](InterfaceState& s) {
        return PlanFor(*core_, s, "SetSoftwareRadioState", [&](const scenario::OpScript& script) {
          // The new state is captured by value for use at completion.
          // OnSetSoftwareRadioStateComplete answers the caller's request, while OnRadioStateChange
          // tells sinks about the radio itself.
          return Completion<IMbnRadioEvents, RadioObject>(
              core_, origin_, &ModemCore::RadioOf, &IMbnRadioEvents::OnSetSoftwareRadioStateComplete, script.status,
              [radioState](InterfaceState& state) { state.script.softwareRadio = radioState; },
              &IMbnRadioEvents::OnRadioStateChange);
        });
      },
      requestID);
}

// ---- signal ----

HRESULT SignalObject::GetSignalStrength(ULONG* signalStrength) {
  if (signalStrength == nullptr) return E_POINTER;
  // Strength and error share OnSignalStateChange, so a client that gets the event should read both
  // values again.
  return core_->Query(origin_, "GetSignalStrength",
                      Notification<IMbnSignalEvents, SignalObject>(core_, origin_, &ModemCore::SignalOf,
                                                                   &IMbnSignalEvents::OnSignalStateChange),
                      [&](InterfaceState& s) { *signalStrength = s.script.signalStrength; });
}

HRESULT SignalObject::GetSignalError(ULONG* signalError) {
  if (signalError == nullptr) return E_POINTER;
  return core_->Query(origin_, "GetSignalError",
                      Notification<IMbnSignalEvents, SignalObject>(core_, origin_, &ModemCore::SignalOf,
                                                                   &IMbnSignalEvents::OnSignalStateChange),
                      [&](InterfaceState& s) { *signalError = s.script.signalError; });
}

}  // namespace mbn::backend
