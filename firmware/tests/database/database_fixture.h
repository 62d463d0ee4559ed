// A firmware database on a fresh stand-in root: its folders, image files of a tiny text form
// ("model version tag") whose version texts a fake mediator reads, package archives made by
// python3's zipfile, and a host that records the automatic updates it is asked for.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Mendrake/CTString.h"
#include "Mendrake/Interfaces.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "testing/stand_in_root.h"

namespace firmware_data_testing {

namespace fs = std::filesystem;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::DatabaseDeviceFacts;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::FLS_IMAGE_LOCATION;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::IFirmwareDatabase;
using Korvo::Ostrand::BaseComponents::FirmwareDatabase::IFirmwareDatabaseHost;

struct ListRow {
  std::string name;
  std::string mcc;
  std::string mnc;
};

// Message 0 answered from the image file's own text.
class ImageTextMediator final : public Korvo::Ostrand::Interfaces::Mendrake::IParvellMediator {
 public:
  int Receive(int message, void* payload) override;
};

class RecordingHost final : public IFirmwareDatabaseHost {
 public:
  bool GetDeviceInformation(DatabaseDeviceFacts* device) override;
  int CompareWithFirmwareFile(const char* deviceFirmware, CTString imagePath) override;
  int CompareVersionTexts(CTString first, CTString second) override;
  CTString GetFirmwareVersionText(CTString imagePath) override;
  void QueueAutomaticUpdate(CTString mcc, CTString mnc, CTString imagePath) override;

  bool devicePresent = false;
  DatabaseDeviceFacts device;
  std::vector<std::string> queuedUpdates;  // "mcc|mnc|path"
};

std::string Text(CTString text);
std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& content);
std::string ImageText(const std::string& model, const std::string& version, const std::string& tag = "Tag");
std::string ListXml(const std::vector<ListRow>& rows);
// A .flz archive written by python3's zipfile with the given entries (name, content).
void MakePackage(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries);
// "location|mcc|mnc|version" per row.
std::vector<std::string> Rows(const std::deque<FLS_IMAGE_LOCATION>& list);
// The platform's Windows text of a native path.
CTString WindowsPath(const fs::path& path);
// The names of the folders in a folder, sorted.
std::vector<std::string> FolderNames(const fs::path& folder);
// The texts sorted, for lists whose order is the map order of random folder names.
std::vector<std::string> Sorted(std::vector<std::string> texts);

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  IFirmwareDatabase* Open();
  void Close();
  // A package folder unpacked as the core unpacks one: a new folder under the temporary folder.
  fs::path UnpackedPackage(const std::vector<std::pair<std::string, std::string>>& entries);
  // Rows with the database root's text written as "DB".
  std::vector<std::string> Relative(std::vector<std::string> rows) const;
  std::vector<std::string> Installed();
  std::vector<std::string> ForDevice(const char* model, const char* plmn);

  korvo::testing::ScopedTempRoot root;
  fs::path databaseRoot;
  std::string databaseRootText;
  fs::path preInstalled;
  fs::path userInstalled;
  ImageTextMediator mediator;
  RecordingHost host;
  IFirmwareDatabase* database = nullptr;
};

}  // namespace firmware_data_testing
