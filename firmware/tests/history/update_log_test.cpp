/*
 * Checks the firmware update history that the static logger keeps in FirmwareUpdateLog.xml under
 * the program data folder. Tests write through LogUpdate, then look at the file's text or ask
 * IsDeviceOnFirmware after a Release, so that answers come from the file and not from memory. Some
 * tests alter the file in between to see how damaged or unexpected content is treated. The fixture
 * points the data folder into a temporary root and releases the logger before and after each test.
 */
#include "Varnholt/CFirmwareUpdateLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "Mendrake/Parvell.h"
#include "testing/peer_process.h"
#include "database/database_fixture.h"
#include "platform/fs/paths.h"
#include "testing/stand_in_root.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

namespace fs = std::filesystem;
using firmware_data_testing::ReadFile;
using firmware_data_testing::WriteFile;

class UpdateLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, history loaded under an earlier test's root could answer for this one.
    CFirmwareUpdateLogger::Release();
    CTString data;
    ASSERT_TRUE(Parvell::GetProgramDataDir(data));
    // The installation makes the data folder.
    fs::create_directories(platform::fs::ToNativePath(static_cast<std::string>(data)));
    history = platform::fs::ToNativePath(static_cast<std::string>(data)) / "FirmwareUpdateLog.xml";
  }
  void TearDown() override { CFirmwareUpdateLogger::Release(); }
  // The history as another process would find it: read afresh.
  bool IsOn(const char* device, const char* provider, const char* firmware) {
    CFirmwareUpdateLogger::Release();
    return CFirmwareUpdateLogger::IsDeviceOnFirmware(device, provider, firmware);
  }
  int Count(const std::string& text, const std::string& what) {
    int count = 0;
    // The search resumes one character after the last hit, so overlapping matches would count too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  korvo::testing::ScopedTempRoot root;
  fs::path history;
};

TEST_F(UpdateLogTest, OnlyTheDevicesLatestEntryCountsWithItsProvider) {
  EXPECT_FALSE(IsOn("IMEI1", "26201", "KM7360.1234.00001")) << "no history yet";
  CFirmwareUpdateLogger::LogUpdate(FIRMWARE_UPDATE_ENTRY("IMEI1", "26201", "KM7360.1234.00001"));
  CFirmwareUpdateLogger::LogUpdate(FIRMWARE_UPDATE_ENTRY("IMEI1", "000000", "KM7360.1234.00002"));
  CFirmwareUpdateLogger::LogUpdate(FIRMWARE_UPDATE_ENTRY("IMEI2", "310410", "KM7360.1234.00003"));
  const std::string text = ReadFile(history);
  // The second update of IMEI1 joins its existing Device element, hence two devices for three
  // updates. The blank in the search text matters: "<Firmware" alone would also match the root
  // element FirmwareUpdateLog.
  EXPECT_EQ(Count(text, "<Device "), 2) << text;
  EXPECT_EQ(Count(text, "<Firmware "), 3) << text;

  struct Case {
    const char* device;
    const char* provider;
    const char* firmware;
    bool on;
  };
  // Device, provider and firmware must all agree with the device's last entry. An empty provider
  // does not act as a wildcard, and a device without entries gives false.
  for (const Case& c : {Case{"IMEI1", "000000", "KM7360.1234.00002", true},
                        Case{"IMEI1", "26201", "KM7360.1234.00001", false},  // not the latest any more
                        Case{"IMEI1", "26201", "KM7360.1234.00002", false},  // latest, other provider
                        Case{"IMEI2", "310410", "KM7360.1234.00003", true},
                        Case{"IMEI2", "", "KM7360.1234.00003", false},
                        Case{"IMEI3", "310410", "KM7360.1234.00003", false}}) {
    EXPECT_EQ(IsOn(c.device, c.provider, c.firmware), c.on) << c.device << " " << c.provider << " " << c.firmware;
  }
}

TEST_F(UpdateLogTest, AFirmwareEntryWithAFourthChildIsNotBelieved) {
  CFirmwareUpdateLogger::LogUpdate(FIRMWARE_UPDATE_ENTRY("IMEI1", "26201", "V1"));
  // Proves the entry counts as written, so the later refusal can come only from the added child.
  ASSERT_TRUE(IsOn("IMEI1", "26201", "V1"));
  std::string text = ReadFile(history);
  // The file holds one entry, so the first closing tag is the right one, and the note becomes its
  // last child.
  text.insert(text.find("</Firmware>"), "<Note>x</Note>");
  WriteFile(history, text);
  EXPECT_FALSE(IsOn("IMEI1", "26201", "V1"));
}

TEST_F(UpdateLogTest, TheHistoryMatchesItsSchemaInstalledBesideTheProgram) {
  CFirmwareUpdateLogger::LogUpdate(FIRMWARE_UPDATE_ENTRY("358000000000001", "26201", "KM7360.1234.00001"));
  CFirmwareUpdateLogger::LogUpdate(FIRMWARE_UPDATE_ENTRY("358000000000001", "000000", "KM7360.1234.00002"));
  const std::string schema =
      platform::fs::ToNativePath(static_cast<std::string>(Parvell::GetInstallationDir() + "Data\\FirmwareUpdateLog.xsd"))
          .string();
  ASSERT_TRUE(fs::exists(schema)) << schema;
  const std::string text = ReadFile(history);
  EXPECT_NE(text.find("noNamespaceSchemaLocation"), std::string::npos) << text;
  // An outside validator judges the file, so the check does not depend on the logger's own reading
  // of it.
  const korvo::testing::ProgramResult valid =
      korvo::testing::RunProgram({"xmllint", "--noout", "--schema", schema, history.string()});
  EXPECT_EQ(valid.exitCode, 0) << valid.output;
  std::string broken = text;
  // The replaced text is 14 characters long: 5 for the opening tag, 3 digits, 6 for the closing
  // tag. If the element were missing, replace would throw and the test would fail instead of
  // validating an unchanged copy.
  broken.replace(broken.find("<MCC>262</MCC>"), 14, "<MCC>26x</MCC>");
  WriteFile(root.path() / "broken.xml", broken);
  // Without this half, a schema that accepts anything would pass the test.
  EXPECT_NE(
      korvo::testing::RunProgram({"xmllint", "--noout", "--schema", schema, (root.path() / "broken.xml").string()})
          .exitCode,
      0)
      << "the schema checks what it describes";
}

TEST_F(UpdateLogTest, AnUnreadableHistoryIsSetAsideBeforeANewOneIsStarted) {
  // Cut off inside an attribute, so it is not well-formed XML.
  WriteFile(history, "<FirmwareUpdateLog><Device IMEI=");
  EXPECT_FALSE(IsOn("IMEI1", "26201", "V1"));
  EXPECT_EQ(ReadFile(history), "<FirmwareUpdateLog><Device IMEI=") << "a query changes nothing";
  CFirmwareUpdateLogger::LogUpdate(FIRMWARE_UPDATE_ENTRY("IMEI1", "26201", "V1"));
  // The old content is kept under the added suffix, and the new history then works as usual.
  EXPECT_EQ(ReadFile(fs::path(history.string() + ".unreadable")), "<FirmwareUpdateLog><Device IMEI=");
  EXPECT_TRUE(IsOn("IMEI1", "26201", "V1"));
}

TEST_F(UpdateLogTest, LoggingWhileAnotherThreadQueriesKeepsEveryEntry) {
  constexpr int kUpdates = 20;
  // The answers are ignored; the 200 queries are there to run alongside the updates.
  std::thread queries([] {
    for (int i = 0; i < 200; ++i) CFirmwareUpdateLogger::IsDeviceOnFirmware("IMEI1", "26201", "V0");
  });
  for (int i = 0; i < kUpdates; ++i) {
    CFirmwareUpdateLogger::LogUpdate(FIRMWARE_UPDATE_ENTRY("IMEI1", "26201", CTString(std::to_string(i))));
  }
  // Joined before the file is read and before IsOn releases the logger, so no other thread is
  // using it then.
  queries.join();
  EXPECT_EQ(Count(ReadFile(history), "<Firmware "), kUpdates);
  // The versions run from "0" to "19", so the last one logged must be the latest.
  EXPECT_TRUE(IsOn("IMEI1", "26201", std::to_string(kUpdates - 1).c_str()));
}

}  // namespace
}  // namespace Korvo::Ostrand::Interfaces::Varnholt
