/*
 * Reads one modem's capabilities, home provider and subscriber id from its platform interface and
 * hands them out as plain texts. Populate fills the members and clears m_stale as its last step;
 * until then the text getters answer with an empty text. Connection state is not cached:
 * IsConnected asks the platform on each call, reaching the interface through the mediator. Reboot
 * and the trace calls pass the interface id on to the device extension. No lock is taken here, so
 * the device manager has to serialise Populate and TakeOver with its own.
 */
#include "CMBNDevice.h"

#include "DeviceLog.h"
#include "MbnDevice/CMBNDeviceMediator.h"
#include "MbnDevice/IDeviceExtensionsMgr.h"

namespace Korvo::Ostrand {
namespace {

const char16_t kEmpty[] = u"";
constexpr int kNoProviderNameString = 114;

}  // namespace

const std::u16string& CMBNDevice::CurrentInterfaceId() const {
  // A reference is returned, so the empty text has to outlive the call; hence the static.
  static const std::u16string empty;
  return m_stale ? empty : m_interfaceId;
}

const char16_t* CMBNDevice::GetFirmwareInfo() { return m_stale ? kEmpty : m_capabilities.firmwareInfo.c_str(); }
const char16_t* CMBNDevice::GetDeviceID() { return m_stale ? kEmpty : m_capabilities.deviceID.c_str(); }
const char16_t* CMBNDevice::GetManufacturer() { return m_stale ? kEmpty : m_capabilities.manufacturer.c_str(); }
const char16_t* CMBNDevice::GetModel() { return m_stale ? kEmpty : m_capabilities.model.c_str(); }
const char16_t* CMBNDevice::GetProviderID() { return m_stale ? kEmpty : m_ProviderInformation.providerID.c_str(); }

const char16_t* CMBNDevice::GetProviderName() {
  if (m_stale) return kEmpty;
  // An IMSI with no name means a SIM is present but its provider is unnamed. The resource text is
  // kept in a member because the caller gets a bare pointer; the next call that lands here
  // rewrites it.
  if (!m_IMSI.empty() && m_ProviderInformation.providerName.empty()) {
    // A SIM without a provider name still names something the user can read.
    m_providerNameText = Parvell::GetResourceString(kNoProviderNameString);
    return m_providerNameText.c_str();
  }
  return m_ProviderInformation.providerName.c_str();
}

// While the home provider is still pending, m_providerKnown is false and the IMSI is held back,
// even if Populate has already read it.
const char16_t* CMBNDevice::GetIMSI() { return m_stale || !m_providerKnown ? kEmpty : m_IMSI.c_str(); }

bool CMBNDevice::IsSIMLocked() { return !m_stale && m_SIMLocked; }

bool CMBNDevice::IsConnected() {
  // The pointer starts as null, and the mediator leaves it so when there is no manager, so that
  // case ends as "not connected".
  PAYLOAD_DEVICEMBNINTERFACE payload{m_interfaceId, nullptr};
  CMBNDeviceMediator::GetInstance()->Receive(kMsgDeviceMbnInterface, &payload);
  if (payload.mbnInterface == nullptr) return false;
  std::shared_ptr<mbn::IMbnConnection> connection;
  if (FAILED(payload.mbnInterface->GetConnection(&connection)) || connection == nullptr) return false;
  mbn::MBN_ACTIVATION_STATE state = mbn::MBN_ACTIVATION_STATE_NONE;
  std::u16string profile;
  if (FAILED(connection->GetConnectionState(&state, &profile))) return false;
  return state == mbn::MBN_ACTIVATION_STATE_ACTIVATED;
}

bool CMBNDevice::Reboot() {
  // 100 is the value CMBNDeviceManager.cpp names kExistingOnly. Without an extension the answer is
  // false.
  IDeviceExtensionsMgr* extension = IDeviceExtensionsMgr::GetInstance(100);
  return extension != nullptr && SUCCEEDED(extension->Reboot(m_interfaceId));
}

bool CMBNDevice::StartTrace(CTraceWriter* writer) {
  IDeviceExtensionsMgr* extension = IDeviceExtensionsMgr::GetInstance(100);
  return extension != nullptr && extension->StartTrace(m_interfaceId, writer);
}

bool CMBNDevice::StopTrace() {
  IDeviceExtensionsMgr* extension = IDeviceExtensionsMgr::GetInstance(100);
  return extension != nullptr && extension->StopTrace(m_interfaceId);
}

// Fills the members in place, so a failure halfway leaves those already read. m_stale is not
// touched on failure: a newly built device stays stale.
HRESULT CMBNDevice::Populate(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  m_SIMLocked = false;
  m_providerKnown = false;
  if (mbnInterface == nullptr) return E_POINTER;
  HRESULT hr = mbnInterface->GetInterfaceCapability(&m_capabilities);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("IMbnInterface::GetInterfaceCapability failed with: %x", hr);
    return hr;
  }

  mbn::MBN_PROVIDER provider;
  const HRESULT providerResult = mbnInterface->GetHomeProvider(&provider);
  // Pending is no failure: the rest is still read and the device can become fresh, with
  // m_providerKnown left false until a later Populate.
  if (providerResult == E_PENDING) {
    MBN_LOG_TRACE("IMbnInterface::GetHomeProvider pending: %x", providerResult);
  } else if (SUCCEEDED(providerResult) || providerResult == mbn::E_MBN_BAD_SIM ||
             providerResult == mbn::E_MBN_SIM_NOT_INSERTED || providerResult == mbn::E_MBN_PIN_REQUIRED) {
    MBN_LOG_TRACE("IMbnInterface::GetHomeProvider success with: %x", providerResult);
    // An empty text in the answer keeps the id or name read earlier; the no-SIM branch further
    // down is what clears them.
    if (!provider.providerID.empty()) m_ProviderInformation.providerID = provider.providerID;
    if (!provider.providerName.empty()) m_ProviderInformation.providerName = provider.providerName;
    m_ProviderInformation.providerState = provider.providerState;
    m_providerKnown = true;
  } else {
    MBN_LOG_ERROR("IMbnInterface::GetHomeProvider failed with: %x", providerResult);
    return providerResult;
  }

  if (providerResult == mbn::E_MBN_PIN_REQUIRED) {
    m_SIMLocked = true;
    MBN_LOG_TRACE("E_MBN_PIN_REQUIRED: m_SIMLocked = true");
  }
  // The platform's own numbering: compared by name, never by a remembered number.
  mbn::MBN_READY_STATE readyState = mbn::MBN_READY_STATE_OFF;
  if (SUCCEEDED(mbnInterface->GetReadyState(&readyState)) && readyState == mbn::MBN_READY_STATE_DEVICE_LOCKED) {
    m_SIMLocked = true;
  }

  hr = GetIMSIFromDevice(mbnInterface);
  if (FAILED(hr)) {
    MBN_LOG_ERROR("GetIMSIFromDevice failed");
    return E_FAIL;
  }

  // Both sources must agree that the SIM is missing. The E_FAIL returned here skips the step that
  // makes the device fresh.
  if (providerResult == mbn::E_MBN_SIM_NOT_INSERTED && readyState == mbn::MBN_READY_STATE_SIM_NOT_INSERTED) {
    m_IMSI.clear();
    m_ProviderInformation.providerID.clear();
    m_ProviderInformation.providerName.clear();
    return E_FAIL;
  }
  m_stale = false;
  return S_OK;
}

HRESULT CMBNDevice::GetIMSIFromDevice(const std::shared_ptr<mbn::IMbnInterface>& mbnInterface) {
  std::shared_ptr<mbn::IMbnSubscriberInformation> subscriber;
  HRESULT hr = mbnInterface->GetSubscriberInformation(&subscriber);
  if (FAILED(hr)) return hr;
  if (subscriber == nullptr) return E_FAIL;
  return subscriber->get_SubscriberID(&m_IMSI);
}

// Assigning the strings can invalidate pointers the getters handed out, so the manager calls this
// only with a use count of 0. m_providerNameText is left alone, since GetProviderName writes it
// again when needed.
void CMBNDevice::TakeOver(const CMBNDevice& other) {
  m_IMSI = other.m_IMSI;
  m_interfaceId = other.m_interfaceId;
  m_stale = other.m_stale;
  m_SIMLocked = other.m_SIMLocked;
  m_providerKnown = other.m_providerKnown;
  m_capabilities = other.m_capabilities;
  m_ProviderInformation = other.m_ProviderInformation;
}

}  // namespace Korvo::Ostrand
