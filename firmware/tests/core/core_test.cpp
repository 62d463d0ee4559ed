// The firmware core over stand-in parts: comparison codes, update results, the device it
// follows, what it answers on its mediator, and the recommendation event's own copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Mendrake/Parvell.h"
#include "command_journal.h"
#include "core/tests/test_log_folder.h"
#include "fake_core_parts.h"
#include "platform/fs/paths.h"
#include "testing/stand_in_root.h"

namespace firmware_test {
namespace {

class CoreTest : public ::testing::Test {
 protected:
  // The installation makes the data folder; the history is written into it.
  void SetUp() override {
    CTString folder;
    ASSERT_TRUE(Parvell::GetProgramDataDir(folder));
    ASSERT_TRUE(Parvell::MakeDirectory(static_cast<const char*>(folder)));
  }
  CVarnholt* Core() {
    CVarnholt* core = CVarnholt::GetInstance();
    EXPECT_NE(core, nullptr);
    return core;
  }
  // The history file's text, empty when there is none.
  std::string History() {
    CTString folder;
    Parvell::GetProgramDataDir(folder);
    std::ifstream in(platform::fs::ToNativePath(static_cast<std::u16string>(folder) + u"\\FirmwareUpdateLog.xml"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A file of the test's root with the given content, named as the engine is given files.
  CTString ImageFile(const std::string& name, const std::string& content) {
    const auto path = root.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return CTString(path.string());
  }
  static int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  korvo::testing::ScopedTempRoot root;
  ScopedFakeCore fake;
};

struct ComparisonCase {
  const char* name;
  const char16_t* simProviderId;
  const char16_t* mcc;
  const char16_t* mnc;
  int adapterAnswer;
  int expected;
};

TEST_F(CoreTest, ComparisonCodes) {
  const ComparisonCase cases[] = {
      {"same version, same provider", u"26201", u"262", u"01", 0, kCompareSame},
      {"file newer", u"26201", u"262", u"01", -1, kCompareFileNewer},
      {"device newer", u"26201", u"262", u"01", 1, kCompareDeviceNewer},
      {"generic provider, same version", u"26201", u"000", u"000", 0, kCompareGenericProvider},
      {"another provider", u"26201", u"262", u"02", -1, kCompareOtherProvider},
      {"unknown operator, file newer", u"99999", u"999", u"99", -1, kCompareUnknownOperator},
      {"no provider id", u"", u"262", u"01", 0, kCompareNoProvider},
      {"other model beats the provider", u"26201", u"262", u"02", -100, kCompareOtherModel},
      {"unreadable version beats the provider", u"", u"262", u"01", 100, kCompareUnreadableVersion},
      {"adapter answer outside its table", u"26201", u"262", u"01", 7, kCompareUnknownOperator},
  };
  CVarnholt* core = Core();
  ASSERT_NE(core, nullptr);
  for (const ComparisonCase& c : cases) {
    fake.device.providerId = c.simProviderId;
    fake.adapter.compareAnswer = c.adapterAnswer;
    EXPECT_EQ(core->CompareFirmware(c.mcc, c.mnc, u"image.fls"), c.expected) << c.name;
  }
  fake.device.providerId = u"26201";
  fake.adapter.compareAnswer = 0;
  EXPECT_EQ(core->CheckProvider(u"000", u"000"), kCompareGenericProvider);
  EXPECT_TRUE(core->DoesDeviceHaveThisFirmware(u"262", u"01", u"image.fls"));
  EXPECT_FALSE(core->DoesDeviceHaveThisFirmware(u"000", u"000", u"image.fls"));
}

struct UpdateCase {
  const char* name;
  bool device;
  const char16_t* mnc;  // the file's MNC; the SIM is 26201
  int adapterAnswer;
  bool check;
  bool force;
  bool connected;
  bool downloadSucceeds;
  int expected;
  const char* refusal;  // the event 31 the core queued, or ""
  int downloads;
  int historyEntries;
};

TEST_F(CoreTest, UpdateFirmwareResults) {
  const UpdateCase cases[] = {
      {"no device", false, u"01", -1, true, false, false, true, UpdateNoDevice, "", 0, 0},
      {"other model, checked", true, u"01", -100, true, false, false, true, UpdateNotForThisModel, "200 e31 v5", 0, 0},
      {"other model, unchecked", true, u"01", -100, false, false, false, true, UpdateNotForThisModel, "", 0, 0},
      {"device newer, checked", true, u"01", 1, true, false, false, true, UpdateRefused, "200 e31 v4", 0, 0},
      {"other provider, checked", true, u"02", -1, true, false, false, true, UpdateRefused, "200 e31 v2", 0, 0},
      {"other provider, unchecked: no history", true, u"02", -1, false, false, false, true, UpdateSucceeded, "", 1, 0},
      {"file newer, checked", true, u"01", -1, true, false, false, true, UpdateSucceeded, "", 1, 1},
      {"connected, not forced", true, u"01", -1, true, false, true, true, UpdateDeviceConnected, "", 0, 0},
      {"connected, forced", true, u"01", -1, true, true, true, true, UpdateSucceeded, "", 1, 1},
      {"download fails", true, u"01", -1, true, false, false, false, UpdateFailed, "", 1, 0},
  };
  for (const UpdateCase& c : cases) {
    UnloadVarnholt();
    CommandJournal journal;
    fake.manager.SetDevice(c.device ? &fake.device : nullptr);
    fake.device.connected = c.connected;
    fake.adapter.compareAnswer = c.adapterAnswer;
    fake.adapter.downloadSucceeds = c.downloadSucceeds;
    fake.adapter.downloads = 0;
    const int entriesBefore = Count(History(), "<Firmware ");
    CVarnholt* core = Core();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->UpdateFirmware(u"262", c.mnc, u"image.fls", c.check, c.force), c.expected) << c.name;
    EXPECT_EQ(fake.adapter.downloads, c.downloads) << c.name;
    EXPECT_EQ(Count(History(), "<Firmware ") - entriesBefore, c.historyEntries) << c.name;
    std::string refusal;
    for (const std::string& entry : journal.Drained()) {
      if (entry.rfind("200 e31", 0) == 0) refusal = entry;
    }
    EXPECT_EQ(refusal, c.refusal) << c.name;
  }
}

TEST_F(CoreTest, UnknownOperatorRefusalCarriesNoValue) {
  CommandJournal journal;
  fake.device.providerId = u"99999";  // a country the operator table does not know
  fake.adapter.compareAnswer = -1;
  ASSERT_NE(Core(), nullptr);
  EXPECT_EQ(Core()->UpdateFirmware(u"999", u"99", u"image.fls", true, false), UpdateRefused);
  const auto entries = journal.Drained();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "200 e31"), entries.end());
}

TEST_F(CoreTest, UncheckedUpdateChecksOnlyTheFileAndTheModelAndWritesNoHistory) {
  CVarnholt* core = Core();
  ASSERT_NE(core, nullptr);
  const CTString image = ImageFile("image.fls", "image");
  fake.device.firmware = u"KM7360_A.1234.56789";  // one word, as a modem names its firmware
  fake.device.providerId = u"26203";  // another provider and a device newer than the file
  fake.adapter.compareAnswer = 1;
  EXPECT_EQ(core->UpdateFirmwareUnchecked(image), UpdateSucceeded);
  EXPECT_EQ(History().find("<Firmware "), std::string::npos);
  // An image for another model is never written, whatever the configuration enforces; nor one
  // whose model cannot be read or told to be the modem's: nothing else guards this update.
  ASSERT_FALSE(Parvell::IsModuleCompatibilityEnforced());
  for (const char* other : {"KM7560_A.1234.56790 tag", "KM7560.1234.56790 tag", "unreadable"}) {
    fake.adapter.imageVersionText = other;
    EXPECT_EQ(core->UpdateFirmwareUnchecked(image), UpdateNotForThisModel) << other;
    EXPECT_NE(GetLastFailureReason().Find(u"model"), -1) << other;
  }
  fake.device.firmware = u"unreadable";
  fake.adapter.imageVersionText = "KM7360_A.1234.56790 tag";
  EXPECT_EQ(core->UpdateFirmwareUnchecked(image), UpdateNotForThisModel);
  fake.device.firmware = u"KM7360_A.1234.56789";
  // Only a regular file with something in it reaches the download.
  EXPECT_EQ(core->UpdateFirmwareUnchecked(CTString(root.path().string())), UpdateFailed);
  EXPECT_EQ(core->UpdateFirmwareUnchecked(ImageFile("empty.fls", "")), UpdateFailed);
  EXPECT_EQ(core->UpdateFirmwareUnchecked(CTString((root.path() / "missing.fls").string())), UpdateFailed);
  fake.device.connected = true;
  EXPECT_EQ(core->UpdateFirmwareUnchecked(image), UpdateDeviceConnected);
  fake.manager.Fire(kDeviceEventRemoved);
  EXPECT_EQ(core->UpdateFirmwareUnchecked(image), UpdateFailed);
  EXPECT_EQ(fake.adapter.downloads, 1);
}

// An exception inside the library stops at the exported function: its caller gets the
// function's failure value and the debug log says what was caught.
TEST_F(CoreTest, AnExceptionInsideTheLibraryStopsAtItsExportedFunction) {
  test_log::PointDebugLogAtTestFolder();  // an earlier test's configuration may have moved it
  ASSERT_NE(Core(), nullptr);
  const CTString image = ImageFile("image.fls", "image");
  fake.device.firmware = u"KM7360_A.1234.56789";
  fake.adapter.duringDownload = [] { throw std::runtime_error("broken adapter"); };
  EXPECT_EQ(UpdateFirmwareOnDeviceCmd(image), UpdateFailed);
  fake.adapter.duringDownload = [] { throw std::bad_alloc(); };
  EXPECT_EQ(UpdateFirmwareOnDevice(u"262", u"01", image, false, true), UpdateFailed);
  EXPECT_EQ(fake.adapter.downloads, 2);
  std::ifstream in(platform::fs::ToNativePath(Parvell::GetDebugLogFileName()));
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("\tUpdateFirmwareOnDeviceCmd\t"), std::string::npos);
  EXPECT_NE(log.str().find("Caught at the library's boundary: broken adapter"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("Caught at the library's boundary: std::bad_alloc"), std::string::npos);
}

TEST_F(CoreTest, FollowsTheDevice) {
  CommandJournal journal;
  CVarnholt* core = Core();
  ASSERT_NE(core, nullptr);
  // Loading with a device present waits the configured boot-up time before the recommendation.
  ASSERT_EQ(fake.sleeps.size(), 1u);
  EXPECT_EQ(fake.sleeps[0], Parvell::BootupTimerValue());
  EXPECT_EQ(fake.manager.UseCount(), 1);
  DEVICE_INFORMATION information;
  ASSERT_TRUE(core->GetDeviceInformation(&information));
  EXPECT_EQ(information.m_ProviderId, u"26201");
  EXPECT_EQ(information.m_ProviderCountry, u"Germany");

  fake.manager.Fire(kDeviceEventRemoved);
  EXPECT_EQ(fake.manager.UseCount(), 0);  // handed back, so the device can be refreshed in place
  EXPECT_FALSE(core->GetDeviceInformation(&information));
  fake.manager.Fire(kDeviceEventRemoved);  // a second removal hands back nothing more
  EXPECT_EQ(fake.manager.UseCount(), 0);

  fake.manager.Fire(kDeviceEventCurrent);
  EXPECT_TRUE(core->GetDeviceInformation(&information));
  fake.device.providerId = u"26202";
  fake.manager.Fire(kDeviceEventSimChanged);
  EXPECT_EQ(fake.manager.UseCount(), 1);
  ASSERT_TRUE(core->GetDeviceInformation(&information));
  EXPECT_EQ(information.m_ProviderId, u"26202");

  const auto entries = journal.Drained();
  std::vector<std::string> deviceEvents;
  for (const std::string& entry : entries) {
    if (entry == "200 e0" || entry == "200 e2" || entry == "200 e3") deviceEvents.push_back(entry);
  }
  EXPECT_EQ(deviceEvents, (std::vector<std::string>{"200 e0", "200 e2", "200 e2", "200 e0", "200 e3"}));
}

TEST_F(CoreTest, FlashDriverWorkAroundRebootsInsteadOfWaiting) {
  Parvell::m_WorkAroundNeededForFlashUSBDrivers = true;
  ASSERT_NE(Core(), nullptr);
  EXPECT_EQ(fake.device.reboots, 1);
  EXPECT_TRUE(fake.sleeps.empty());
  EXPECT_FALSE(Parvell::IsWorkAroundNeededForFlashUSBDrivers());
  Parvell::m_WorkAroundNeededForFlashUSBDrivers = false;
}

TEST_F(CoreTest, MediatorRequests) {
  CommandJournal journal;
  ASSERT_NE(Core(), nullptr);
  Mendrake::IParvellMediator* mediator = CVarnholtInterfaceMediator::GetInstance();

  PAYLOAD_GETFIRMWAREVERSION version;
  version.m_FilePath = u"image.fls";
  mediator->Receive(kMsgGetFirmwareVersion, &version);
  EXPECT_EQ(version.m_Model, u"KM7360_A");
  EXPECT_EQ(version.m_Version, u"1234.56790");
  EXPECT_EQ(version.m_VersionTag, u"tag");

  bool rebooted = false;
  mediator->Receive(kMsgRebootToDownload, &rebooted);
  EXPECT_TRUE(rebooted);
  fake.manager.Fire(kDeviceEventRemoved);
  rebooted = true;
  mediator->Receive(kMsgRebootToDownload, &rebooted);
  EXPECT_FALSE(rebooted);  // no device: nothing rebooted
  EXPECT_EQ(fake.device.reboots, 1);

  int percent = 42;
  mediator->Receive(kMsgShowProgress, &percent);
  mediator->Receive(kMsgShowProgress, nullptr);  // logged, ignored
  const auto entries = journal.Drained();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "200 e30 v42"), entries.end());
}

TEST_F(CoreTest, RecommendationEventCarriesACopyOfItsOwn) {
  fake.database.AddImage(u"262", u"01", u"1234.56789", u"C:\\db\\old.fls");
  fake.database.AddImage(u"262", u"01", u"1234.56790", u"C:\\db\\new.fls");
  CommandJournal journal;
  CVarnholt* core = Core();
  ASSERT_NE(core, nullptr);
  FIRMWARE_RECOMMENDATION first;
  ASSERT_TRUE(core->SuggestFirmwareForDevice(&first));
  EXPECT_EQ(first.m_Type, 3);  // the device is on the older of the SIM's two images
  fake.device.imsi = u"";  // the next run resets the record: no SIM, type 0
  FIRMWARE_RECOMMENDATION second;
  ASSERT_TRUE(core->SuggestFirmwareForDevice(&second));
  EXPECT_EQ(second.m_Type, 0);

  journal.Drained();
  // The load's run and the two asked for; the first asked-for copy still holds its own values.
  ASSERT_EQ(journal.recommendations.size(), 3u);
  EXPECT_EQ(journal.recommendations[1]->m_Type, 3);
  EXPECT_EQ(journal.recommendations[1]->m_Version, u"1234.56790");
  EXPECT_EQ(journal.recommendations[1]->m_Location, u"C:\\db\\new.fls");
  EXPECT_EQ(journal.recommendations[2]->m_Type, 0);
  EXPECT_TRUE(journal.recommendations[2]->m_Version.IsEmpty());
}

TEST_F(CoreTest, WithoutItsPartsTheCoreDoesNotStart) {
  CoreParts parts = CurrentCoreParts();
  parts.createDeviceManager = [] { return static_cast<IMBNDeviceManager*>(nullptr); };
  SetCoreParts(parts);
  EXPECT_EQ(CVarnholt::GetInstance(), nullptr);
  EXPECT_TRUE(fake.adapter.released);  // the partial core gave its parts back
  EXPECT_TRUE(fake.database.released);
  EXPECT_EQ(AddFirmwareFile(u"package.flz"), 1);
  EXPECT_EQ(UpdateFirmwareOnDevice(u"262", u"01", u"image.fls", true, false), UpdateFailed);
  EXPECT_FALSE(LoadVarnholt(AppModeCommandLine));
}

}  // namespace
}  // namespace firmware_test
