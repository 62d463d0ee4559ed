#include "VersionCompare.h"

#include <string>

#include "DownloadLog.h"
#include "Varnholt/IWexbrandAdapter.h"
#include "Mendrake/CTString.h"
#include "VersionText.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

int Sign(int compared) { return compared > 0 ? kVersionNewer : compared < 0 ? kVersionOlder : kVersionSame; }

// Models that do not split as module and hardware cannot be told apart: they count as one.
bool ModelsDiffer(const std::u16string& left, const std::u16string& right) {
  CTString leftModel(left), rightModel(right);
  CTString leftModule, leftHardware, rightModule, rightHardware;
  if (!Parvell::ParseModuleStrings(&leftModel, &leftModule, &leftHardware) ||
      !Parvell::ParseModuleStrings(&rightModel, &rightModule, &rightHardware)) {
    return false;
  }
  if (!Parvell::CompareModuleString(&leftModule, &rightModule)) {
    DOWNLOAD_LOG_ERROR("Firmware is not for this model of the device %s", static_cast<const char*>(leftModule));
    return true;
  }
  if (!Parvell::CompareHardwareString(&leftHardware, &rightHardware)) {
    DOWNLOAD_LOG_ERROR("Firmware is not for this model(Hardware) of the device %s",
                       static_cast<const char*>(leftHardware));
    return true;
  }
  return false;
}

}  // namespace

int CompareVersionStrings(std::string_view left, std::string_view right, bool enforceModuleCompatibility) {
  const auto leftParts = ParseVersionText(left);
  const auto rightParts = leftParts ? ParseVersionText(right) : std::nullopt;
  if (!leftParts || !rightParts) {
    const std::string failed(leftParts ? right : left);
    DOWNLOAD_LOG_ERROR("Firmware version parsing failed for firmware %s", failed.c_str());
    return kVersionUnreadable;
  }
  if (enforceModuleCompatibility && ModelsDiffer(leftParts->model, rightParts->model)) return kVersionOtherModel;
  const int major = CTString(leftParts->major).Compare(CTString(rightParts->major));
  if (major != 0) return Sign(major);
  return Sign(CTString(leftParts->minor).Compare(CTString(rightParts->minor)));
}

bool IsForAnotherModel(std::string_view deviceText, std::string_view imageText) {
  const auto device = ParseVersionText(deviceText);
  const auto image = device ? ParseVersionText(imageText) : std::nullopt;
  return device && image && ModelsDiffer(device->model, image->model);
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
