// The core's lists of installed firmware: all images with one row per operator, and the
// images that suit the device's model and SIM.
#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "Varnholt/CVarnholt.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

using BaseComponents::FirmwareDatabase::FLS_IMAGE;

CTString ProviderIdOf(const FLS_IMAGE& image) { return image.m_MCC + image.m_MNC; }

void AppendRecords(std::deque<FLS_IMAGE_LOCATION>& locations, std::deque<FIRMWARE_INFORMATION>* list) {
  for (FLS_IMAGE_LOCATION& location : locations) list->push_back(FIRMWARE_INFORMATION(&location));
}

}  // namespace

// The database has no lock of its own, and its rows live in its table: every use of it, from the
// front end, the dispatcher's worker and the device events' recommendation, holds the core's
// DeviceLock until the rows it got are turned into records.

bool CVarnholt::GetListOfAvailableFirmwareFiles(std::deque<FIRMWARE_INFORMATION>* list) {
  std::lock_guard held(m_DeviceLock);
  if (list == nullptr || m_pFirmwareDatabase == nullptr) return false;
  std::deque<FLS_IMAGE_LOCATION> installed;
  if (!m_pFirmwareDatabase->GetInstalledFirmwareFiles(&installed)) return false;
  MergeSiblings(installed);
  AppendRecords(installed, list);
  if (list->empty()) return false;
  std::sort(list->begin(), list->end(), FIRMWARE_INFORMATION::SortForDisplay);
  return true;
}

void CVarnholt::MergeSiblings(std::deque<FLS_IMAGE_LOCATION>& locations) {
  CTString deviceModel;
  CTString deviceProviderId;
  if (GetDeviceFirmwareProperties(&deviceModel, nullptr)) {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice != nullptr) deviceProviderId = m_MbnDevice->GetProviderID();
  }
  auto matches = [&](const FLS_IMAGE_LOCATION& row) {
    return row.m_pImage->m_Model == deviceModel && ProviderIdOf(*row.m_pImage) == deviceProviderId;
  };
  // Each group of siblings ends as one row at its first member's place: the row that matches
  // the device, else the one with the greatest provider id.
  for (std::size_t i = 0; i < locations.size(); ++i) {
    for (std::size_t j = i + 1; j < locations.size();) {
      FLS_IMAGE_LOCATION& first = locations[i];
      FLS_IMAGE_LOCATION& later = locations[j];
      if (!later.m_pImage->IsSiblingOf(*first.m_pImage)) {
        ++j;
        continue;
      }
      if (!matches(first) &&
          (matches(later) || ProviderIdOf(*first.m_pImage).Compare(ProviderIdOf(*later.m_pImage)) == -1)) {
        std::swap(first, later);
      }
      locations.erase(locations.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

bool CVarnholt::GetListOfFirmwareFilesMatchingSIM(std::deque<FIRMWARE_INFORMATION>* list) {
  std::lock_guard held(m_DeviceLock);
  if (list == nullptr || m_pFirmwareDatabase == nullptr) return false;
  CTString model;
  if (!GetDeviceFirmwareProperties(&model, nullptr)) return false;
  const CTString providerId = m_MbnDevice != nullptr ? CTString(m_MbnDevice->GetProviderID()) : CTString();
  std::deque<FLS_IMAGE_LOCATION> images;
  if (!m_pFirmwareDatabase->GetFirmwareFilesForDevice(model, providerId, &images)) return false;
  AppendRecords(images, list);
  return !list->empty();
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
