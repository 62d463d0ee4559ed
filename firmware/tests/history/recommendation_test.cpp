/*
 * Checks which firmware the core recommends for the device's SIM, given the listed images, the
 * device's own version and the logged update history. Each test fills a TableDatabase and the fake
 * device first and then obtains the core, which receives that database through the replaced
 * createDatabase part. The parameterized cases compare the type and texts of the result. The gate
 * test changes the device while the core is running and counts the recommendation events in a
 * command journal.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Mendrake/Parvell.h"
#include "Varnholt/CFirmwareUpdateLogger.h"
#include "core/command_journal.h"
#include "core/fake_core_parts.h"
#include "history/table_database.h"
#include "platform/fs/paths.h"
#include "testing/stand_in_root.h"

namespace firmware_data_testing {
namespace {

using firmware_test::ScopedFakeCore;
using Korvo::Ostrand::Interfaces::Varnholt::CFirmwareUpdateLogger;
using Korvo::Ostrand::Interfaces::Varnholt::CVarnholt;
using Korvo::Ostrand::Interfaces::Varnholt::CoreParts;
using Korvo::Ostrand::Interfaces::Varnholt::FIRMWARE_RECOMMENDATION;
using Korvo::Ostrand::Interfaces::Varnholt::FIRMWARE_UPDATE_ENTRY;

// Tells for which provider, if any, the device's present firmware is logged before the core is
// asked: 26201 or 000000.
enum class History { kNone, kSimProvider, kGeneric };

// One situation and the recommendation it must lead to. A true providerName expects the name of
// the SIM's provider, even where the recommended image is the generic one.
struct Case {
  const char* name;
  const char* deviceVersion;  // on the device, model KM7360_A
  std::vector<const char*> simImages;  // versions listed for the SIM's network 26201
  const char* genericImage;            // version listed for the generic provider, or null
  const char* otherSimImage;           // version listed for 26202 only, or null
  History history;                     // the device's latest logged update: its own firmware, for whom
  int type;
  const char* version;                 // the recommended image's version, "" for none
  bool providerName;
};

class RecommendationTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The logger is static, so what it holds from an earlier test is dropped before this test's
    // temporary root is used.
    CFirmwareUpdateLogger::Release();
    CTString data;
    ASSERT_TRUE(Parvell::GetProgramDataDir(data));
    std::filesystem::create_directories(platform::fs::ToNativePath(static_cast<std::string>(data)));
    // Starting from the current parts keeps those the fake core has set and replaces just the
    // database. This must come before the first GetInstance of the test, which builds on these
    // parts.
    CoreParts parts = Korvo::Ostrand::Interfaces::Varnholt::CurrentCoreParts();
    parts.createDatabase = [this](auto*, auto*) { return &database; };
    Korvo::Ostrand::Interfaces::Varnholt::SetCoreParts(parts);
  }
  void TearDown() override { CFirmwareUpdateLogger::Release(); }

  // Logs whatever firmware text the fake device has at that moment, so the text must be set before
  // this is called.
  void LogDeviceFirmware(const char* providerId) {
    CFirmwareUpdateLogger::LogUpdate(
        FIRMWARE_UPDATE_ENTRY(CTString(fake.device.deviceId), providerId, CTString(fake.device.firmware)));
  }

  // Declared first, so it is made before the database and the fake core and destroyed after them.
  korvo::testing::ScopedTempRoot root;
  TableDatabase database;  // outlives the core, which releases it on unload
  ScopedFakeCore fake;
};

TEST_P(RecommendationTest, TypeAndTexts) {
  const Case& c = GetParam();
  // Gives a text such as "KM7360_A.1234.56789 tag". The model must equal the default model of
  // TableDatabase::Add, or the listed rows would not be for this device.
  fake.device.firmware = u"KM7360_A." + std::u16string(CTString(c.deviceVersion)) + u" tag";
  for (const char* version : c.simImages) database.Add("262", "01", version);
  if (c.genericImage != nullptr) database.Add("000", "000", c.genericImage);
  if (c.otherSimImage != nullptr) database.Add("262", "02", c.otherSimImage);
  if (c.history == History::kSimProvider) LogDeviceFirmware("26201");
  if (c.history == History::kGeneric) LogDeviceFirmware("000000");

  // Obtained only now, after device, rows and history are in place.
  CVarnholt* core = CVarnholt::GetInstance();
  ASSERT_NE(core, nullptr);
  const FIRMWARE_RECOMMENDATION result = core->RecommendFirmwarePerSIM();
  EXPECT_EQ(result.m_Type, c.type);
  EXPECT_EQ(static_cast<std::string>(CTString(result.m_Version)), c.version);
  EXPECT_EQ(static_cast<std::string>(CTString(result.m_ProviderName)), c.providerName ? "Telekom" : "");
  // The file name follows from TableDatabase::Add: version 1234.56790 is listed as
  // img1234.56790.fls. Rows without a recommended version have no file to look for.
  if (*c.version != '\0') {
    const std::string location = static_cast<std::string>(CTString(result.m_Location));
    EXPECT_NE(location.find(std::string("img") + c.version + ".fls"), std::string::npos) << location;
  }
}

const std::vector<const char*> kSimImages = {"1234.56789", "1234.56790"};

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RecommendationTest,
    ::testing::Values(
        Case{"OlderThanNewest", "1234.56789", kSimImages, nullptr, nullptr, History::kNone, 3, "1234.56790", true},
        Case{"OnNewest", "1234.56790", kSimImages, nullptr, nullptr, History::kNone, 1, "1234.56790", true},
        Case{"UnlistedLoggedForSim", "1234.56791", kSimImages, nullptr, nullptr, History::kSimProvider, 1,
             "1234.56790", true},
        Case{"UnlistedLoggedForGeneric", "1234.56791", kSimImages, nullptr, nullptr, History::kGeneric, 7,
             "1234.56790", true},
        Case{"UnlistedNotLogged", "1234.56791", kSimImages, nullptr, nullptr, History::kNone, 2, "1234.56790",
             true},
        Case{"NoSimImageGenericRecommended", "1234.56789", {}, "1234.56795", nullptr, History::kNone, 6,
             "1234.56795", true},
        Case{"NoSimImageOnTheGenericImage", "1234.56795", {}, "1234.56795", nullptr, History::kNone, 1,
             "1234.56795", true},
        Case{"NoSimImageNoGenericButKnown", "1234.56789", {}, nullptr, "1234.56789", History::kNone, 2, "", false},
        Case{"NoSimImageNoGenericUnknown", "1234.56789", {}, nullptr, nullptr, History::kNone, 0, "", false},
        Case{"LastGenericNewerGenericImage", "1234.56789", {}, "1234.56795", nullptr, History::kGeneric, 3,
             "1234.56795", false},
        Case{"LastGenericSameGenericImage", "1234.56795", {}, "1234.56795", nullptr, History::kGeneric, 1,
             "1234.56795", false},
        Case{"LastGenericNoGenericImage", "1234.56789", {}, nullptr, nullptr, History::kGeneric, 1, "", false},
        Case{"NoSimImageLoggedForSim", "1234.56789", {}, "1234.56795", nullptr, History::kSimProvider, 1, "",
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Gives the same setup to tests without a parameter. GetParam must not be called in them.
class RecommendationGateTest : public RecommendationTest {};

int RecommendationEvents(const std::vector<std::string>& entries) {
  int count = 0;
  // An entry counts once, however often the text occurs in it.
  for (const std::string& entry : entries) count += entry.find(" e32") != std::string::npos ? 1 : 0;
  return count;
}

TEST_F(RecommendationGateTest, NoSimOrAMismatchedImsiGivesTypeZeroWithTheEventAndAnUnreadableFirmwareWithout) {
  database.Add("262", "01", "1234.56790");
  // Made before the core, so that the events of its start are in the journal.
  firmware_test::CommandJournal journal;
  CVarnholt* core = CVarnholt::GetInstance();
  ASSERT_NE(core, nullptr);
  const int atStart = RecommendationEvents(journal.WaitFor(2));  // device event 0, then its recommendation
  ASSERT_EQ(atStart, 1);
  {
    // The core is already running, so the fake device is changed under its lock. The block ends
    // the hold before the core is asked again.
    std::lock_guard held(core->DeviceLock());
    fake.device.imsi = u"262021234567890";  // provider 26201
  }
  EXPECT_EQ(core->RecommendFirmwarePerSIM().m_Type, 0);
  {
    std::lock_guard held(core->DeviceLock());
    fake.device.imsi = u"";
  }
  EXPECT_EQ(core->RecommendFirmwarePerSIM().m_Type, 0);
  // Four entries are the two from the start plus one for each refused call; three of them are
  // recommendations, 1 + 2.
  EXPECT_EQ(RecommendationEvents(journal.WaitFor(4)), 3);
  {
    std::lock_guard held(core->DeviceLock());
    // The IMSI fits the provider again, which leaves the firmware text as the sole reason for type
    // 0.
    fake.device.imsi = u"262011234567890";
    fake.device.firmware = u"unreadable";
  }
  EXPECT_EQ(core->RecommendFirmwarePerSIM().m_Type, 0);
  FIRMWARE_RECOMMENDATION suggested;
  // A value other than 0 beforehand shows that the call really writes the result.
  suggested.m_Type = 5;
  EXPECT_TRUE(core->SuggestFirmwareForDevice(&suggested));
  EXPECT_EQ(suggested.m_Type, 0);
  EXPECT_FALSE(core->SuggestFirmwareForDevice(nullptr));
  EXPECT_EQ(RecommendationEvents(journal.Drained()), 3) << "an unreadable firmware raises no event";
}

}  // namespace
}  // namespace firmware_data_testing
