// The core's lists of installed firmware: all images with one row per operator, and the
// images that suit the device's model and SIM.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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
  // the device, else the one with the greatest provider id. Rows of another model, version or
  // operator are never siblings, and a pass over all rows leaves them where they are; so each
  // such class is merged over its own positions, in order, as one pass over all rows would,
  // without comparing every row with every other.
  std::map<std::tuple<std::u16string, std::u16string, std::u16string>, std::vector<std::size_t>> classes;
  for (std::size_t position = 0; position < locations.size(); ++position) {
    const FLS_IMAGE& image = *locations[position].m_pImage;
    classes[{static_cast<std::u16string>(image.m_Model), static_cast<std::u16string>(image.m_Version),
             static_cast<std::u16string>(image.m_OperatorName)}]
        .push_back(position);
  }
  std::vector<bool> removed(locations.size(), false);
  for (auto& [identity, members] : classes) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size();) {
        FLS_IMAGE_LOCATION& first = locations[members[i]];
        FLS_IMAGE_LOCATION& later = locations[members[j]];
        if (!later.m_pImage->IsSiblingOf(*first.m_pImage)) {
          ++j;
          continue;
        }
        if (!matches(first) &&
            (matches(later) || ProviderIdOf(*first.m_pImage).Compare(ProviderIdOf(*later.m_pImage)) == -1)) {
          std::swap(first, later);
        }
        removed[members[j]] = true;
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(j));
      }
    }
  }
  std::deque<FLS_IMAGE_LOCATION> kept;
  for (std::size_t position = 0; position < locations.size(); ++position) {
    if (!removed[position]) kept.push_back(std::move(locations[position]));
  }
  locations = std::move(kept);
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
