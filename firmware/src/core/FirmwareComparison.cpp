// How an image file relates to the firmware on the device: provider, model and version.
#include "Varnholt/CVarnholt.h"

#include <memory>

#include "Mendrake/Parvell.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

using namespace BaseComponents::WexbrandAdapter;

// Either output may be null when the caller does not want it. False means there is no device, no
// adapter or no readable firmware text, and both outputs are then untouched.
bool CVarnholt::GetDeviceFirmwareProperties(CTString* model, CTString* version) {
  CTString firmwareText;
  {
    // The lock covers only the copy of the text; parsing works on that copy and needs no device.
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr || m_pWexbrandAdapter == nullptr) {
      return false;
    }
    firmwareText = m_MbnDevice->GetFirmwareInfo();
  }
  std::unique_ptr<IFirmwareProperties> properties(
      m_pWexbrandAdapter->CreateFirmwareProperties(static_cast<std::string>(firmwareText).c_str(), CTString()));
  if (properties == nullptr) {
    return false;
  }
  if (model != nullptr) {
    *model = properties->GetModel();
  }
  if (version != nullptr) {
    *version = properties->GetMajorVersion() + u"." + properties->GetMinorVersion();
  }
  return true;
}

int CVarnholt::CheckProvider(CTString mcc, CTString mnc) {
  CTString simProviderId;
  {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice != nullptr) {
      simProviderId = m_MbnDevice->GetProviderID();
    }
  }
  // An empty provider id covers both a missing device and a device that reports none.
  if (simProviderId.IsEmpty()) {
    return kCompareNoProvider;
  }
  // The ids are compared joined: MCC "310" and MNC "410" give "310410".
  const CTString fileProviderId = mcc + mnc;
  if (fileProviderId == Parvell::GetGenericProviderID()) {
    return kCompareGenericProvider;
  }
  if (!(simProviderId == fileProviderId)) {
    return kCompareOtherProvider;
  }
  // The id is split again for the lookup, "310410" into "310" and "410". A matching provider
  // without a known operator name is not reported as the same.
  const CTString operatorName = Parvell::GetNetworkOperatorName(simProviderId.SubStr(0, 3), simProviderId.SubStr(3, 3));
  return operatorName.IsEmpty() ? kCompareUnknownOperator : kCompareSame;
}

int CVarnholt::CheckVersion(CTString imageFile) {
  CTString firmwareText;
  {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice != nullptr) {
      firmwareText = m_MbnDevice->GetFirmwareInfo();
    }
  }
  // CompareFirmware lets this code override the provider result, so a missing adapter never ends
  // as kCompareSame.
  if (m_pWexbrandAdapter == nullptr) {
    return kCompareUnknownOperator;
  }
  // The device's text is the first argument, so newer and older are said of the device:
  // kVersionOlder means that the file is newer.
  switch (m_pWexbrandAdapter->CompareWithFirmwareFile(static_cast<std::string>(firmwareText).c_str(), imageFile)) {
    case kVersionSame:
      return kCompareSame;
    case kVersionNewer:
      return kCompareDeviceNewer;
    case kVersionOlder:
      return kCompareFileNewer;
    case kVersionUnreadable:
      return kCompareUnreadableVersion;
    case kVersionOtherModel:
      return kCompareOtherModel;
    default:
      return kCompareUnknownOperator;
  }
}

int CVarnholt::CompareFirmware(CTString mcc, CTString mnc, CTString imageFile) {
  const int provider = CheckProvider(mcc, mnc);
  const int version = CheckVersion(imageFile);
  // Another model or an unreadable version is always told as such; a version result stands
  // only when the provider check passed.
  if (version == kCompareUnreadableVersion || version == kCompareOtherModel || version == kCompareUnknownOperator ||
      provider == kCompareSame) {
    // For example, a matching provider with a newer file gives kCompareFileNewer, while a generic
    // provider with the same file gives kCompareGenericProvider below.
    return version;
  }
  return provider;
}

bool CVarnholt::DoesDeviceHaveThisFirmware(CTString mcc, CTString mnc, CTString imageFile) {
  {
    // The lock is released before CompareFirmware, whose two checks take it themselves.
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr) {
      return false;
    }
  }
  return CompareFirmware(mcc, mnc, imageFile) == kCompareSame;
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
