// A database for core tests whose answers come from a real firmware table: rows of one
// package folder, listed and ordered as the database lists them.
#pragma once

#include <deque>
#include <string>

#include "Mendrake/Parvell.h"
#include "Varnholt/IFirmwareDatabase.h"
#include "table/CFirmwareTable.h"

namespace firmware_data_testing {

using Korvo::Ostrand::BaseComponents::FirmwareDatabase::CFirmwareTable;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::FLS_IMAGE_LOCATION;

class TableDatabase final : public Korvo::Ostrand::BaseComponents::FirmwareDatabase::IFirmwareDatabase {
 public:
  void Release() override {}
  bool GetInstalledFirmwareFiles(std::deque<FLS_IMAGE_LOCATION>* list) override {
    return table.GetFirmwareFiles(list, CTString(), CTString(), false, true);
  }
  bool GetFirmwareFilesForDevice(CTString model, CTString plmn, std::deque<FLS_IMAGE_LOCATION>* list) override {
    return table.GetFirmwareFilesForDevice(model, plmn, list);
  }
  int AddFirmwareFile(CTString) override { return 124; }
  bool RemoveFirmwareFile(FLS_IMAGE_LOCATION location) override {
    const auto image = *location.m_pImage;
    table.RemoveEntry(location.m_Location, location.m_pImage);
    ++removals;
    // Churning: the row comes back as a new object, as after a package was added again.
    if (churn) Add(static_cast<std::string>(image.GetMCC()).c_str(), static_cast<std::string>(image.GetMNC()).c_str(),
                   static_cast<std::string>(image.GetVersion()).c_str());
    return true;
  }
  bool HasFirmware(CTString model, CTString version) override { return table.HasVisibleImage(model, version); }

  // One image file per version, listed for the network.
  void Add(const char* mcc, const char* mnc, const char* version, const char* model = "KM7360_A") {
    table.AddEntry("pkg", CTString("img") + version + ".fls", model, mcc, mnc, version, "tag",
                   Parvell::GetNetworkOperatorName(mcc, mnc));
  }

  CFirmwareTable table{"DB"};
  int removals = 0;
  bool churn = false;
};

}  // namespace firmware_data_testing
