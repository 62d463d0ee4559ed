// Settings that change the database: the custom database folder, and the automatic update after
// a folder was read (the newest image for the SIM's operator that is newer than the device's
// firmware, when autoDLOnInstall is set and the battery allows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mendrake/BatteryWarning.h"
#include "Mendrake/Parvell.h"
#include "database/database_fixture.h"
#include "platform/registry/registry.h"
#include "testing/source_folder.h"

namespace firmware_data_testing {
namespace {

// Counts the warnings asked for instead of showing them, so a test can tell a warning from
// silence.
class CountingPresenter final : public IBatteryWarningPresenter {
 public:
  void Show(const std::u16string&, const std::u16string&, int) override { ++shown; }
  void Close() override {}
  int shown = 0;
};

// The sample configuration with one setting changed, loaded for the process.
class ConfiguredDatabaseTest : public DatabaseTest {
 protected:
  // Builds a private configuration folder under the test's root, so that whatever the core saves
  // lands in the copy and not in the source tree. Only the first occurrence of the given text is
  // replaced. A second call in one test needs the folder removed first, because copy_file fails on
  // a file that is already there.
  void LoadConfigWith(const std::string& from, const std::string& to) {
    configFolder = root.path() / "config";
    fs::create_directories(configFolder);
    for (const char* file : {"ResourceStrings.xml", "StyleSheet.xsl"}) {
      fs::copy_file(korvo::testing::SourceFolder() / "core" / "data" / file, configFolder / file);
    }
    std::string text = ReadFile((korvo::testing::SourceFolder() / "core" / "data" / "config.xml").string());
    // Stops here if the sample no longer contains the text; replace would otherwise be given npos
    // as its position and throw.
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), to);
    WriteFile(configFolder / "config.xml", text);
    ASSERT_TRUE(Parvell::LoadConfig(CTString(configFolder.string())));
  }
  void TearDown() override {
    // The base closes the database first, so it is released while the configuration it was opened
    // with is still loaded.
    DatabaseTest::TearDown();
    Parvell::CloseConfig();
  }

  fs::path configFolder;
};

// Opening the database is what clears the setting, and the change must also reach the saved file:
// the element stays, the path inside it is gone.
TEST_F(ConfiguredDatabaseTest, ACustomFolderEqualToTheDefaultRootIsClearedFromTheConfiguration) {
  LoadConfigWith("<CustomFirmwareDatabase></CustomFirmwareDatabase>",
                 "<CustomFirmwareDatabase>" + databaseRootText + "</CustomFirmwareDatabase>");
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(std::u16string(Parvell::GetCustomFirmwareDatabase()), u"");
  const std::string saved = ReadFile(configFolder / "config.xml");
  EXPECT_NE(saved.find("CustomFirmwareDatabase"), std::string::npos) << saved;
  EXPECT_EQ(saved.find(databaseRootText), std::string::npos) << saved;
}

TEST_F(ConfiguredDatabaseTest, ACustomFolderIsReadAloneAndTakesNoPackages) {
  const fs::path custom = root.path() / "custom";
  // The image and its list are written before Open, so they are in place when the database reads
  // the folder.
  WriteFile(custom / "c.fls", ImageText("KM7360", "1234.00007"));
  WriteFile(custom / "FLSInformation.xml", ListXml({{"c.fls", "262", "01"}}));
  LoadConfigWith("<CustomFirmwareDatabase></CustomFirmwareDatabase>",
                 "<CustomFirmwareDatabase>" + Text(WindowsPath(custom)) + "</CustomFirmwareDatabase>");
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(ForDevice("KM7360", "26201").size(), 1u);
  const fs::path unpacked = UnpackedPackage({{"FLSInformation.xml", ListXml({})}});
  // The same call returns 0 for the packages imported into the default folders below; with a
  // custom folder it must refuse with 124.
  EXPECT_EQ(database->AddFirmwareFile(WindowsPath(unpacked)), 124);
}

// Asks for KM7360_ABCDEH1 among four models. With the rule on, KM7360_XYZWVH1 stays, since only
// its middle part differs, while the H2 and KM7560 images drop out, leaving 2 rows. With the rule
// off all 4 are listed.
TEST_F(ConfiguredDatabaseTest, EnforcedModuleCompatibilityListsOnlyImagesOfTheSameModuleAndHardware) {
  for (const bool enforced : {true, false}) {
    SCOPED_TRACE(enforced ? "enforced" : "not enforced");
    // Each pass starts over: the database opened under the old setting is closed, then the
    // configuration, and the folder is removed so that LoadConfigWith can copy its files again.
    Close();
    Parvell::CloseConfig();
    fs::remove_all(configFolder);
    LoadConfigWith("<EnforceModuleCompatibility>true",
                   enforced ? "<EnforceModuleCompatibility>true" : "<EnforceModuleCompatibility>false");
    std::vector<ListRow> rows;
    for (const char* model : {"KM7360_ABCDEH1", "KM7360_XYZWVH1", "KM7360_ABCDEH2", "KM7560_ABCDEH1"}) {
      WriteFile(preInstalled / (std::string(model) + ".fls"), ImageText(model, "1234.00001"));
      rows.push_back({std::string(model) + ".fls", "262", "01"});
    }
    WriteFile(preInstalled / "FLSInformation.xml", ListXml(rows));
    ASSERT_NE(Open(), nullptr);
    const std::vector<std::string> listed = ForDevice("KM7360_ABCDEH1", "26201");
    EXPECT_EQ(listed.size(), enforced ? 2u : 4u);
    if (enforced) {
      EXPECT_EQ(listed[0], "DB\\PreInstalled\\KM7360_ABCDEH1.fls|262|01|1234.00001");
      EXPECT_EQ(listed[1], "DB\\PreInstalled\\KM7360_XYZWVH1.fls|262|01|1234.00001");
    }
  }
}

// Starts from a state in which an import does lead to an update: the setting is on and a device
// with version 00002 for operator 26201 is present. Each test then sets the battery level and
// changes at most the facts it is about.
class AutoUpdateTest : public ConfiguredDatabaseTest {
 protected:
  void SetUp() override {
    ConfiguredDatabaseTest::SetUp();
    LoadConfigWith("<autoDLOnInstall>false", "<autoDLOnInstall>true");
    // A failed assertion inside LoadConfigWith returns from that helper only, so the setting is
    // checked again before the rest is built on it.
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
    // The database is closed before the presenter is taken away, and the presenter must be unset
    // here because it is a member that ends with this fixture.
    ConfiguredDatabaseTest::TearDown();
    SetBatteryWarningPresenter(nullptr);
  }
  // The level is fed in through a file under the test's root, as a percentage in text.
  void SetBattery(const char* percent) { WriteFile(root.path() / "power" / "battery", percent); }
  // Against a device at 00002 this holds an older image, an equal one, two newer ones, and 00009
  // for another operator, 26202. The list names newer.fls before new.fls, so taking the last
  // matching row would pick 00004 instead of 00005.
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
  // The folder name after FLZ is made up at import time, so the text is checked from both ends:
  // rfind at position 0 tests the prefix, and the last 10 characters are the backslash and the
  // file name.
  EXPECT_EQ(queued.rfind("262|01|" + databaseRootText + "\\ParvellInstalled\\FLZ", 0), 0u) << queued;
  EXPECT_EQ(queued.substr(queued.size() - 10), "\\newer.fls") << queued;
  EXPECT_EQ(presenter.shown, 0);
}

TEST_F(AutoUpdateTest, NoUpdateWithoutANewerImageOrWithoutADevice) {
  SetBattery("80");
  // Above the package's 00005 for this operator; its 00009 does not count, being listed for 26202.
  host.device.m_FirmwareInfo = "KM7360.1234.00007";
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(ImportMixedPackage(), 0);
  host.devicePresent = false;
  ASSERT_EQ(ImportMixedPackage(), 0);
  EXPECT_TRUE(host.queuedUpdates.empty());
}

// The level equals the warning level of 10, so this pins the boundary: equal already counts as too
// low. The import itself still succeeds.
TEST_F(AutoUpdateTest, ABatteryAtTheWarningLevelShowsTheWarningInstead) {
  SetBattery("10");
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(ImportMixedPackage(), 0);
  EXPECT_TRUE(host.queuedUpdates.empty());
  EXPECT_EQ(presenter.shown, 1);
}

// The text is 17 + 39 = 56 characters, one more than the 55 that would fit. Were it compared at
// all, 00002 would sort before 00005 and an update would be queued, so an empty queue shows that
// no comparison result was acted on.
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
