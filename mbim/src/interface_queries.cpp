// Interface, radio, registration, signal and provider queries of the bound interface.
#include "mbim/src/boundary.h"
#include "mbim/src/request_helpers.h"

using namespace tarnwell;

namespace {

// Binds, or reports the failure under the export's name.
#define BIND_OR_REPORT(interfaceId, name)               \
  do {                                                  \
    const HRESULT bound = Bind(interfaceId);            \
    if (FAILED(bound)) return ReportCommandResult(bound, name); \
  } while (0)

// Anything but MBN_RADIO_ON counts as off. The callers pass the chosen text to LogMessage as its
// format, so the texts must not contain a percent sign.
const char16_t* OnOff(mbn::MBN_RADIO state, const char16_t* on, const char16_t* off) {
  return state == mbn::MBN_RADIO_ON ? on : off;
}

// Shared by the two provider lists, so that both give the same record for the same provider. The
// text fields go through CopyText with their size in units, not in bytes.
void FillProvider(TarnwellProvider& record, const mbn::MBN_PROVIDER& provider) {
  CopyText(record.providerId, TARNWELL_TEXT_UNITS, provider.providerID);
  record.providerState = provider.providerState;
  CopyText(record.providerName, TARNWELL_TEXT_UNITS, provider.providerName);
  record.dataClass = provider.dataClass;
}

// The path for values that are read without waiting for an event: bind, run read on the bound
// objects, report its HRESULT under name. BIND_OR_REPORT hides a return, so after a failed bind
// read does not run and the caller's results stay as they were.
template <class Read>
int ReadValue(const char16_t* interfaceId, const char16_t* name, Read read) {
  BIND_OR_REPORT(interfaceId, name);
  return ReportCommandResult(read(Objects()), name);
}

// Turns a missing object into a failing HRESULT, so that the lambdas can return it like a platform
// answer and it takes the same way through ReportCommandResult.
HRESULT NoObject() { return E_POINTER; }

}  // namespace

extern "C" {

int GetInterfaceCapability(const char16_t* interfaceId, TarnwellInterfaceCaps* caps) {
  return AtBoundary(u"GetInterfaceCapability", 0, [&]() -> int {
    return ReadValue(interfaceId, u"GetInterfaceCapability", [&](const CachedObjects& o) {
      // A null caps is an error here, unlike the null result pointers of the other queries,
      // because the record is the whole purpose of the call.
      if (!o.mbnInterface || caps == nullptr) return NoObject();
      mbn::MBN_INTERFACE_CAPS value;
      const HRESULT hr = o.mbnInterface->GetInterfaceCapability(&value);
      // Leaves before the first store, so caps is not touched unless the platform answered exactly
      // S_OK; another success code such as S_FALSE also stops here.
      if (hr != S_OK) return hr;
      caps->cellularClass = value.cellularClass;
      caps->voiceClass = value.voiceClass;
      caps->dataClass = value.dataClass;
      CopyText(caps->customDataClass, TARNWELL_TEXT_UNITS, value.customDataClass);
      caps->gsmBandClass = value.gsmBandClass;
      caps->cdmaBandClass = value.cdmaBandClass;
      CopyText(caps->customBandClass, TARNWELL_TEXT_UNITS, value.customBandClass);
      caps->smsCaps = value.smsCaps;
      caps->controlCaps = value.controlCaps;
      CopyText(caps->deviceId, TARNWELL_TEXT_UNITS, value.deviceID);
      CopyText(caps->manufacturer, TARNWELL_TEXT_UNITS, value.manufacturer);
      CopyText(caps->model, TARNWELL_TEXT_UNITS, value.model);
      CopyText(caps->firmwareInfo, TARNWELL_TEXT_UNITS, value.firmwareInfo);
      // Logs the caller's copy and not the platform text, so the trace shows what the front end
      // really received.
      LogMessage(kTrace, false, u"\t DeviceId \t\t%s\n", caps->deviceId);
      LogMessage(kTrace, false, u"\t Manufacturer \t\t%s\n", caps->manufacturer);
      LogMessage(kTrace, false, u"\t Model \t\t\t%s\n", caps->model);
      return hr;
    });
  });
}

int GetReadyState(const char16_t* interfaceId, ULONG* readyState) {
  return AtBoundary(u"GetReadyState", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"GetReadyState");
    // The lambda fills this local by reference, and the caller's variable is written only once the
    // final result is known. A failed query therefore leaves nothing half done in the caller's
    // memory.
    mbn::MBN_READY_STATE value{};
    const HRESULT hr = QueryWithRecall(kOnReadyStateChange, kWaitGeneral, u"\t GetReadyState call successful\n",
                                       [&](const CachedObjects& o) {
                                         return o.mbnInterface ? o.mbnInterface->GetReadyState(&value) : NoObject();
                                       });
    // A null readyState skips the store but not the report, so the call can serve as a plain check
    // that the query works.
    if (hr == S_OK && readyState != nullptr) *readyState = value;
    return ReportCommandResult(hr, u"GetReadyState");
  });
}

int InEmergencyMode(const char16_t* interfaceId, BOOL* emergencyMode) {
  return AtBoundary(u"InEmergencyMode", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"InEmergencyMode");
    mbn::VARIANT_BOOL value = 0;
    const HRESULT hr = QueryWithRecall(kOnEmergencyModeChange, kWaitGeneral, u"\t InEmergencyMode call successful\n",
                                       [&](const CachedObjects& o) {
                                         return o.mbnInterface ? o.mbnInterface->InEmergencyMode(&value) : NoObject();
                                       });
    // A VARIANT_BOOL true is -1; this turns it into the 1 that a front end expects from a BOOL.
    if (hr == S_OK && emergencyMode != nullptr) *emergencyMode = value != 0 ? 1 : 0;
    return ReportCommandResult(hr, u"InEmergencyMode");
  });
}

// Runs the query for its success and its trace lines; the provider itself is not handed to the
// caller.
int GetHomeProvider(const char16_t* interfaceId) {
  return AtBoundary(u"GetHomeProvider", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"GetHomeProvider");
    mbn::MBN_PROVIDER provider;
    const HRESULT hr = QueryWithRecall(kOnHomeProviderAvailable, kWaitGeneral, u"\t HomeProviders call successful hr=%x\n",
                                       [&](const CachedObjects& o) {
                                         return o.mbnInterface ? o.mbnInterface->GetHomeProvider(&provider) : NoObject();
                                       });
    if (hr == S_OK) {
      // The texts need c_str() because LogMessage formats them with %s, which takes a pointer to
      // characters and not a string object.
      LogMessage(kTrace, false, u"\t providerID \t\t%s\n", provider.providerID.c_str());
      LogMessage(kTrace, false, u"\t providerName \t\t%s\n", provider.providerName.c_str());
      LogMessage(kTrace, false, u"\t providerState \t\t0x%x\n", provider.providerState);
      LogMessage(kTrace, false, u"\t dataClass \t\t0x%x\n", provider.dataClass);
    }
    return ReportCommandResult(hr, u"GetHomeProvider");
  });
}

int GetPreferredProviders(const char16_t* interfaceId, ULONG* count, TarnwellProvider* providers) {
  return AtBoundary(u"GetPreferredProviders", 0, [&]() -> int {
    // Cleared before the bind, so that a caller who loops up to count sees no entries after a
    // failure, a failed bind included. It also means that the incoming value is lost and cannot
    // serve as a capacity.
    if (count != nullptr) *count = 0;
    BIND_OR_REPORT(interfaceId, u"GetPreferredProviders");
    std::vector<mbn::MBN_PROVIDER> list;
    HRESULT hr = QueryWithRecall(kOnPreferredProvidersChange, kWaitGeneral,
                                 u"\t GetPreferredProviders call successful hr=%x\n", [&](const CachedObjects& o) {
                                   return o.mbnInterface ? o.mbnInterface->GetPreferredProviders(&list) : NoObject();
                                 });
    // An empty list would otherwise pass as success. With this code the export answers 0, count
    // stays 0 and the reason is reported as not found.
    if (hr == S_OK && list.empty()) hr = kNotFound;
    if (hr == S_OK) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        LogMessage(kTrace, false, u"\t providerID \t\t%s\n", list[i].providerID.c_str());
        LogMessage(kTrace, false, u"\t providerName \t\t%s\n", list[i].providerName.c_str());
        // Writes one record for each list entry: with three providers, indexes 0 to 2 are filled
        // and count becomes 3. The caller's array must have room for all of them. Null skips the
        // records but still gives the count.
        if (providers != nullptr) FillProvider(providers[i], list[i]);
      }
      if (count != nullptr) *count = static_cast<ULONG>(list.size());
    }
    return ReportCommandResult(hr, u"GetPreferredProviders");
  });
}

int GetVisibleProviders(const char16_t* interfaceId, ULONG* age, ULONG* count, TarnwellProvider* providers) {
  return AtBoundary(u"GetVisibleProviders", 0, [&]() -> int {
    if (count != nullptr) *count = 0;
    BIND_OR_REPORT(interfaceId, u"GetVisibleProviders");
    std::vector<mbn::MBN_PROVIDER> list;
    ULONG listAge = 0;
    // Uses the scan event and the scan timeout instead of the general one, as ScanNetwork does, so
    // a change to either affects both exports.
    HRESULT hr = QueryWithRecall(kOnScanNetworkComplete, kWaitScan, u"\t GetVisibleProviders call successful hr=%x\n",
                                 [&](const CachedObjects& o) {
                                   return o.mbnInterface ? o.mbnInterface->GetVisibleProviders(&listAge, &list)
                                                         : NoObject();
                                 });
    if (hr == S_OK && list.empty()) hr = kNotFound;
    if (hr == S_OK) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        LogMessage(kTrace, false, u"\t providerID \t\t%s\n", list[i].providerID.c_str());
        LogMessage(kTrace, false, u"\t providerName \t\t%s\n", list[i].providerName.c_str());
        LogMessage(kTrace, false, u"\t dataClass \t\t0x%x\n", list[i].dataClass);
        LogMessage(kTrace, false, u"\t providerState \t\t0x%x\n", list[i].providerState);
        if (providers != nullptr) FillProvider(providers[i], list[i]);
      }
      if (count != nullptr) *count = static_cast<ULONG>(list.size());
      // Written on success only. Unlike count it is not cleared on entry, so after a failure it
      // holds whatever the caller had there.
      if (age != nullptr) *age = listAge;
    }
    return ReportCommandResult(hr, u"GetVisibleProviders");
  });
}

int ScanNetwork(const char16_t* interfaceId) {
  return AtBoundary(u"ScanNetwork", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"ScanNetwork");
    // The reset must come before the request. A signal left from an earlier scan would end the
    // wait at once, and a reset after the request could wipe out a completion that came quickly.
    const EventRef completion = ResetBeforeCall(kOnScanNetworkComplete);
    // One copy serves the null test and the call, so both see the same object.
    const CachedObjects o = Objects();
    ULONG requestId = 0;
    // Every negative answer, E_PENDING included, fails; only S_OK waits.
    HRESULT hr = o.mbnInterface ? o.mbnInterface->ScanNetwork(&requestId) : NoObject();
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t ScanNetwork call successful requestID = %d\n", requestId);
      hr = WaitForCompletion(completion, kWaitScan);
      // The result passes three stages: the request, the wait and the status stored for the
      // finished operation. Each replaces hr only if the one before gave S_OK, so a timeout is
      // reported as such and not covered by a stored status. A scan that was accepted but then
      // failed still answers 0.
      if (hr == S_OK) hr = StoredStatus();
    }
    return ReportCommandResult(hr, u"ScanNetwork");
  });
}

int GetRegisterState(const char16_t* interfaceId, ULONG* registerState) {
  return AtBoundary(u"GetRegisterState", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"GetRegisterState");
    mbn::MBN_REGISTER_STATE value{};
    const HRESULT hr = QueryWithRecall(kOnRegisterStateChange, kWaitGeneral,
                                       u"\t GetRegisterState call successful requestID = %d\n", [&](const CachedObjects& o) {
                                         // Registration questions go to the registration object
                                         // and not to the interface object, so this is the pointer
                                         // that must be tested.
                                         return o.registration ? o.registration->GetRegisterState(&value) : NoObject();
                                       });
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t RegisterState = %d\n", value);
      if (registerState != nullptr) *registerState = value;
    }
    return ReportCommandResult(hr, u"GetRegisterState");
  });
}

int GetRegisterMode(const char16_t* interfaceId, ULONG* registerMode) {
  return AtBoundary(u"GetRegisterMode", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"GetRegisterMode");
    mbn::MBN_REGISTER_MODE value{};
    // Waits on the same event as ProviderText below, so a change to how that event is signalled
    // touches the register mode, the provider name and the provider id.
    const HRESULT hr = QueryWithoutReset(kOnRegisterModeAvailable, kWaitGeneral,
                                         u"\t GetRegisterMode call successful requestID = %d\n", [&](const CachedObjects& o) {
                                           return o.registration ? o.registration->GetRegisterMode(&value) : NoObject();
                                         });
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t RegisterMode = %d\n", value);
      if (registerMode != nullptr) *registerMode = value;
    }
    return ReportCommandResult(hr, u"GetRegisterMode");
  });
}

int SetRegisterMode(const char16_t* interfaceId, ULONG registerMode, const char16_t* providerId, ULONG dataClass) {
  return AtBoundary(u"SetRegisterMode", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"SetRegisterMode");
    // The helper supplies requestId, and the lambda must pass it on to the platform call. The
    // result reported is that of the whole request, not just of its start.
    const HRESULT hr = RequestWithStatus(
        kOnSetRegisterModeComplete, kWaitGeneral, u"\t SetRegisterMode call successful requestID = %d\n",
        [&](const CachedObjects& o, ULONG* requestId) {
          // The mode is cast without a range check, so judging an unknown number is left to the
          // platform. providerId goes through TextOf, as the platform call takes a text object and
          // the export a bare pointer.
          return o.registration ? o.registration->SetRegisterMode(static_cast<mbn::MBN_REGISTER_MODE>(registerMode),
                                                                  TextOf(providerId), dataClass, requestId)
                                : NoObject();
        });
    return ReportCommandResult(hr, u"SetRegisterMode");
  });
}

int GetRadioState(const char16_t* interfaceId, ULONG* hardwareState, ULONG* softwareState) {
  return AtBoundary(u"GetRadioState", 0, [&]() -> int {
    return ReadValue(interfaceId, u"GetRadioState", [&](const CachedObjects& o) {
      if (!o.radio) return NoObject();
      mbn::MBN_RADIO software{}, hardware{};
      // Both states are read into locals before either result is stored. If the software state is
      // read but the hardware state fails, the caller gets neither, so the two values always
      // belong to one successful call.
      HRESULT hr = o.radio->get_SoftwareRadioState(&software);
      if (hr != S_OK) return hr;
      LogMessage(kTrace, false, OnOff(software, u"\t SoftwareRadioState \tOn\n", u"\t SoftwareRadioState \tOff\n"));
      if ((hr = o.radio->get_HardwareRadioState(&hardware)) != S_OK) return hr;
      LogMessage(kTrace, false, OnOff(hardware, u"\t HardwareRadioState \tOn\n", u"\t HardwareRadioState \tOff\n"));
      if (softwareState != nullptr) *softwareState = software;
      if (hardwareState != nullptr) *hardwareState = hardware;
      return hr;
    });
  });
}

int SetSoftwareRadioState(const char16_t* interfaceId, ULONG radioState) {
  return AtBoundary(u"SetSoftwareRadioState", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"SetSoftwareRadioState");
    // Taken before the request for the same reason as in ScanNetwork: the completion may arrive
    // before the call returns.
    const EventRef completion = ResetBeforeCall(kOnSetSoftwareRadioStateComplete);
    ULONG requestId = 0;
    const CachedObjects o = Objects();
    HRESULT hr = o.radio ? o.radio->SetSoftwareRadioState(static_cast<mbn::MBN_RADIO>(radioState), &requestId)
                         : NoObject();
    // E_PENDING counts as accepted here and goes on to the wait, whereas ScanNetwork treats it as
    // a failure.
    if (hr == S_OK || hr == E_PENDING) {
      LogMessage(kTrace, false, u"\t SetSoftwareRadioState call successful requestID = %d\n", requestId);
      hr = WaitForCompletion(completion, kWaitGeneral);
      if (hr == S_OK) {
        // Fetches the objects again after the wait instead of reusing the earlier copy, and tests
        // the radio again. The state read back is only logged; the export answers 1 when the wait
        // and this read succeed.
        const auto radio = Objects().radio;
        mbn::MBN_RADIO now{};
        hr = radio ? radio->get_SoftwareRadioState(&now) : NoObject();
        if (hr == S_OK) {
          LogMessage(kTrace, false, OnOff(now, u"\t New SoftwareRadioState \tOn\n", u"\t New SoftwareRadioState \tOff\n"));
        }
      }
    }
    return ReportCommandResult(hr, u"SetSoftwareRadioState");
  });
}

int GetSignalStrength(const char16_t* interfaceId, ULONG* signalStrength) {
  return AtBoundary(u"GetSignalStrength", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"GetSignalStrength");
    ULONG value = 0;
    // GetSignalStrength and GetSignalError share the signal state event and the general timeout,
    // but each asks for its own value.
    const HRESULT hr = QueryWithoutReset(kOnSignalStateChange, kWaitGeneral,
                                         u"\t GetSignalStrength call successful requestID = %d\n", [&](const CachedObjects& o) {
                                           return o.signal ? o.signal->GetSignalStrength(&value) : NoObject();
                                         });
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t Signal Strength = %d\n", value);
      if (signalStrength != nullptr) *signalStrength = value;
    }
    return ReportCommandResult(hr, u"GetSignalStrength");
  });
}

int GetSignalError(const char16_t* interfaceId, ULONG* signalError) {
  return AtBoundary(u"GetSignalError", 0, [&]() -> int {
    BIND_OR_REPORT(interfaceId, u"GetSignalError");
    ULONG value = 0;
    const HRESULT hr = QueryWithoutReset(kOnSignalStateChange, kWaitGeneral,
                                         u"\t GetSignalError call successful requestID = %d\n", [&](const CachedObjects& o) {
                                           return o.signal ? o.signal->GetSignalError(&value) : NoObject();
                                         });
    // The error value is data, not a status: the export answers 1 for whatever number the platform
    // gave, and 0 only when the query itself failed.
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t Signal Error = %d\n", value);
      if (signalError != nullptr) *signalError = value;
    }
    return ReportCommandResult(hr, u"GetSignalError");
  });
}

// The object it would ask is never obtained by the bind.
int GetCurrentCellularClass(const char16_t*, ULONG*) {
  // Both parameters are unnamed and unused, so the caller's variable keeps its value.
  return AtBoundary(u"GetCurrentCellularClass", 0, [&]() -> int { return 0; });
}

int GetPacketAttachNetworkError(const char16_t* interfaceId, ULONG* networkError) {
  return AtBoundary(u"GetPacketAttachNetworkError", 0, [&]() -> int {
    // Needs no event, so it takes the ReadValue path. The answer and the network error are
    // separate: if the platform reports error 7, the caller finds 7 in networkError and the export
    // still answers 1.
    return ReadValue(interfaceId, u"GetPacketAttachNetworkError", [&](const CachedObjects& o) {
      ULONG value = 0;
      const HRESULT hr = o.registration ? o.registration->GetPacketAttachNetworkError(&value) : NoObject();
      if (hr == S_OK) {
        LogMessage(kTrace, false, u"\t packetAttachNetworkError = %d\n", value);
        if (networkError != nullptr) *networkError = value;
      }
      return hr;
    });
  });
}

int GetRegistrationNetworkError(const char16_t* interfaceId, ULONG* networkError) {
  return AtBoundary(u"GetRegistrationNetworkError", 0, [&]() -> int {
    // Works like GetPacketAttachNetworkError on the same registration object, but asks for the
    // error of the registration and not of the packet attach.
    return ReadValue(interfaceId, u"GetRegistrationNetworkError", [&](const CachedObjects& o) {
      ULONG value = 0;
      const HRESULT hr = o.registration ? o.registration->GetRegistrationNetworkError(&value) : NoObject();
      if (hr == S_OK) {
        LogMessage(kTrace, false, u"\t registrationNetworkError = %d\n", value);
        if (networkError != nullptr) *networkError = value;
      }
      return hr;
    });
  });
}

namespace {
// Common body of GetProviderName and GetProviderID; wantId selects the platform call and the name
// reported. The unnamed namespace keeps it internal even though it stands inside the extern "C"
// block. It relies on its two callers to wrap it in AtBoundary.
int ProviderText(const char16_t* interfaceId, char16_t* buffer, bool wantId) {
  const char16_t* name = wantId ? u"GetProviderID " : u"GetProviderName";
  BIND_OR_REPORT(interfaceId, name);
  std::u16string text;
  const HRESULT hr = QueryWithoutReset(kOnRegisterModeAvailable, kWaitGeneral, u"\t GetProviderName call successful\n",
                                       [&](const CachedObjects& o) {
                                         if (!o.registration) return NoObject();
                                         return wantId ? o.registration->GetProviderID(&text)
                                                       : o.registration->GetProviderName(&text);
                                       });
  if (hr == S_OK) {
    // Copies after the query has succeeded, so a failure leaves the buffer unchanged. The size is
    // the fixed 64 units that the header asks of the caller.
    CopyText(buffer, TARNWELL_TEXT_UNITS, text);
    LogMessage(kTrace, false, wantId ? u"\t Provider ID = %sn" : u"\t Provider Name = %sn", text.c_str());
  }
  return ReportCommandResult(hr, name);
}
}  // namespace

int GetProviderName(const char16_t* interfaceId, char16_t* providerName) {
  return AtBoundary(u"GetProviderName", 0, [&]() -> int {
    return ProviderText(interfaceId, providerName, false);
  });
}

int GetProviderID(const char16_t* interfaceId, char16_t* providerId) {
  return AtBoundary(u"GetProviderID", 0, [&]() -> int { return ProviderText(interfaceId, providerId, true); });
}

int GetActivationNetworkError(const char16_t*, void* connection, ULONG* networkError) {
  return AtBoundary(u"GetActivationNetworkError", 0, [&]() -> int {
    // The cast is valid only if the void pointer was made from an IMbnConnection pointer. One made
    // from another type, even a derived class, may hold a different address. There is no bind
    // here: the interface id is ignored and the connection alone decides what is asked.
    auto* mbnConnection = static_cast<mbn::IMbnConnection*>(connection);
    ULONG value = 0;
    const HRESULT hr = mbnConnection != nullptr ? mbnConnection->GetActivationNetworkError(&value) : NoObject();
    if (hr == S_OK) {
      LogMessage(kTrace, false, u"\t activationNetworkError = %d\n", value);
      if (networkError != nullptr) *networkError = value;
    }
    return ReportCommandResult(hr, u"GetActivationNetworkError");
  });
}

int GetInterfaceActivationNetworkError(const char16_t* interfaceId, ULONG* networkError) {
  return AtBoundary(u"GetInterfaceActivationNetworkError", 0, [&]() -> int {
    // Answers 0 directly, without ReportCommandResult, as does the failed GetConnection below;
    // reporting starts with the nested call.
    if (FAILED(Bind(interfaceId))) return 0;
    const auto mbnInterface = Objects().mbnInterface;
    // Keeps the connection alive until the function returns. The nested call borrows the raw
    // pointer and must not keep it.
    std::shared_ptr<mbn::IMbnConnection> connection;
    const HRESULT hr = mbnInterface ? mbnInterface->GetConnection(&connection) : NoObject();
    LogMessage(kTrace, false, hr == S_OK ? u"\t GetConnection call successful\n" : u"\t GetConnection failed\n");
    if (hr != S_OK) return 0;
    // connection.get() is an IMbnConnection pointer, which is what the cast from void in
    // GetActivationNetworkError needs. That export does its own reporting and null checks, so its
    // answer is passed on unchanged.
    return GetActivationNetworkError(interfaceId, connection.get(), networkError);
  });
}

}  // extern "C"
