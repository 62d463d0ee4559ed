// The automatic update after a folder was read: the newest image for the SIM's operator that
// is newer than the device's firmware, when autoDLOnInstall is set and the battery allows.
#include <gtest/gtest.h>

#include <string>

#include "Mendrake/BatteryWarning.h"
#include "Mendrake/Parvell.h"
#include "database/database_fixture.h"
#include "platform/registry/registry.h"

namespace firmware_data_testing {
namespace {

class CountingPresenter final : public IBatteryWarningPresenter {
 public:
  void Show(const std::u16string&, const std::u16string&, int) override { ++shown; }
  void Close() override {}
  int shown = 0;
};

class AutoUpdateTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    const fs::path config = root.path() / "config";
    fs::create_directories(config);
    fs::copy_file(FIRMWARE_SAMPLE_CONFIG "/ResourceStrings.xml", config / "ResourceStrings.xml");
    std::string text = ReadFile(FIRMWARE_SAMPLE_CONFIG "/config.xml");
    const std::string setting = "<autoDLOnInstall>false";
    ASSERT_NE(text.find(setting), std::string::npos);
    text.replace(text.find(setting), setting.size(), "<autoDLOnInstall>true");
    WriteFile(config / "config.xml", text);
    ASSERT_TRUE(Parvell::LoadConfig(CTString(config.string())));
    ASSERT_TRUE(Parvell::IsbUpdateFirmwareOnAdd());
    HKEY key = Parvell::OpenKeyTimeout(HKEY_CURRENT_USER, u"SOFTWARE\\Ostrand", 2000);
    ASSERT_NE(key, nullptr);
    Parvell::SetValTimeout(key, u"BatteryWarningTime", 1);  // warning level stays at its default 10
    platform::registry::RegCloseKey(key);
    SetBatteryWarningPresenter(&presenter);

    host.devicePresent = true;
    host.device.m_Model = "KM7360";
    host.device.m_FirmwareInfo = "KM7360.1234.00002";
    host.device.m_DeviceId = "358000000000001";
    host.device.m_ProviderId = "26201";
  }
  void TearDown() override {
    DatabaseTest::TearDown();
    SetBatteryWarningPresenter(nullptr);
    Parvell::CloseConfig();
  }
  void SetBattery(const char* percent) { WriteFile(root.path() / "power" / "battery", percent); }
  int ImportMixedPackage() {
    const fs::path unpacked = UnpackedPackage({{"old.fls", ImageText("KM7360", "1234.00001")},
                                               {"same.fls", ImageText("KM7360", "1234.00002")},
                                               {"new.fls", ImageText("KM7360", "1234.00004")},
                                               {"newer.fls", ImageText("KM7360", "1234.00005")},
                                               {"other.fls", ImageText("KM7360", "1234.00009")},
                                               {"FLSInformation.xml", ListXml({{"old.fls", "262", "01"},
                                                                               {"same.fls", "262", "01"},
                                                                               {"newer.fls", "262", "01"},
                                                                               {"new.fls", "262", "01"},
                                                                               {"other.fls", "262", "02"}})}});
    return database->AddFirmwareFile(WindowsPath(unpacked));
  }

  CountingPresenter presenter;
};

TEST_F(AutoUpdateTest, TheNewestImageForTheSimIsQueuedOnce) {
  SetBattery("80");
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(ImportMixedPackage(), 0);
  ASSERT_EQ(host.queuedUpdates.size(), 1u);
  const std::string& queued = host.queuedUpdates[0];
  EXPECT_EQ(queued.rfind("262|01|" + databaseRootText + "\\ParvellInstalled\\FLZ", 0), 0u) << queued;
  EXPECT_EQ(queued.substr(queued.size() - 10), "\\newer.fls") << queued;
  EXPECT_EQ(presenter.shown, 0);
}

TEST_F(AutoUpdateTest, NoUpdateWithoutANewerImageOrWithoutADevice) {
  SetBattery("80");
  host.device.m_FirmwareInfo = "KM7360.1234.00007";
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(ImportMixedPackage(), 0);
  host.devicePresent = false;
  ASSERT_EQ(ImportMixedPackage(), 0);
  EXPECT_TRUE(host.queuedUpdates.empty());
}

TEST_F(AutoUpdateTest, ABatteryAtTheWarningLevelShowsTheWarningInstead) {
  SetBattery("10");
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(ImportMixedPackage(), 0);
  EXPECT_TRUE(host.queuedUpdates.empty());
  EXPECT_EQ(presenter.shown, 1);
}

TEST_F(AutoUpdateTest, ADeviceFirmwareTextBeyondTheComparisonBufferStartsNoUpdate) {
  SetBattery("80");
  // Cut to 55 characters it would read as an older firmware than the package's.
  host.device.m_FirmwareInfo = CTString("KM7360.1234.00002" + std::string(39, 'x'));
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(ImportMixedPackage(), 0);
  EXPECT_TRUE(host.queuedUpdates.empty());
}

}  // namespace
}  // namespace firmware_data_testing
