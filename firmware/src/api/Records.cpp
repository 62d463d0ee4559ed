/*
 * Creates, copies and orders the records that cross the library boundary. Their special members
 * are defined here instead of in the header, so the code lives in the library and programs bind to
 * it by name. One constructor fills a FIRMWARE_INFORMATION from an entry of the firmware table,
 * and SortForDisplay puts such records in order.
 */
#include "Mendrake/Parvell.h"
#include "Varnholt/FlsImage.h"
#include "Varnholt/Varnholt.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

DEVICE_INFORMATION::DEVICE_INFORMATION() : m_bSIMLocked(false) {}
DEVICE_INFORMATION::DEVICE_INFORMATION(const DEVICE_INFORMATION& other) = default;
DEVICE_INFORMATION& DEVICE_INFORMATION::operator=(const DEVICE_INFORMATION& other) = default;
DEVICE_INFORMATION::~DEVICE_INFORMATION() = default;

FIRMWARE_INFORMATION::FIRMWARE_INFORMATION() = default;
FIRMWARE_INFORMATION::FIRMWARE_INFORMATION(void* location) {
  // The cast checks nothing, so a pointer that is not null must really point to an
  // FLS_IMAGE_LOCATION.
  const auto* found = static_cast<const BaseComponents::FirmwareDatabase::FLS_IMAGE_LOCATION*>(location);
  // An entry without an image is treated like null: even its location is not taken over.
  if (found == nullptr || found->m_pImage == nullptr) {
    return;
  }
  const BaseComponents::FirmwareDatabase::FLS_IMAGE& image = *found->m_pImage;
  m_Location = found->m_Location;
  m_OperatorName = Parvell::GetNetworkOperatorName(image.m_MCC, image.m_MNC);
  m_Model = image.m_Model;
  m_VersionTag = image.m_VersionTag;
  m_Version = image.m_Version;
  m_MCC = image.m_MCC;
  m_MNC = image.m_MNC;
  m_OperatorNameKey = m_OperatorName;
}

FIRMWARE_INFORMATION::FIRMWARE_INFORMATION(const FIRMWARE_INFORMATION& other) = default;
FIRMWARE_INFORMATION& FIRMWARE_INFORMATION::operator=(const FIRMWARE_INFORMATION& other) = default;
FIRMWARE_INFORMATION::~FIRMWARE_INFORMATION() = default;

// The version counts only when the names compare equal. Equal name and version give false in both
// directions, as std::sort requires of its predicate.
bool FIRMWARE_INFORMATION::SortForDisplay(const FIRMWARE_INFORMATION& first, const FIRMWARE_INFORMATION& second) {
  const int byName = first.m_OperatorName.Compare(second.m_OperatorName);
  if (byName != 0) {
    return byName < 0;
  }
  return first.m_Version.Compare(second.m_Version) < 0;
}

// The record starts as "no recommendation" until a run fills it.
FIRMWARE_RECOMMENDATION::FIRMWARE_RECOMMENDATION() : m_Type(0) {}
FIRMWARE_RECOMMENDATION::FIRMWARE_RECOMMENDATION(const FIRMWARE_RECOMMENDATION& other) = default;
FIRMWARE_RECOMMENDATION& FIRMWARE_RECOMMENDATION::operator=(const FIRMWARE_RECOMMENDATION& other) = default;
FIRMWARE_RECOMMENDATION::~FIRMWARE_RECOMMENDATION() = default;

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
