// A firmware file put on the simulated modem through the stand-in library and the real device
// library: the whole road, the reboot retry, every failing step, and the status texts shown.
#include <gtest/gtest.h>

#include <algorithm>

#include "download_fixture.h"

namespace Korvo::Ostrand::testing {
namespace {

using wexbrand::FlsItem;

constexpr const char* kParameterCall = "_TRUV_DL_set_dll_parameter";

// The entry points of the journal in order, without the callbacks.
std::vector<std::string> EntryPoints(const std::vector<WexbrandCall>& calls) {
  std::vector<std::string> names;
  for (const auto& call : calls) {
    // Callback lines are written when the library reports back, so leaving them out keeps order
    // and counts about calls made by the adapter.
    if (call[0] != "callback") names.push_back(call[0]);
  }
  return names;
}

std::size_t Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// Follows one download through both journals, the library's and the modem's, and ends with the
// firmware the device reports. The version 2345.67_89 differs from Image's default, so the final
// check depends on the file made here.
TEST_F(DownloadTest, AFileIsFlashedThroughTheRebootIntoDownloadModeAndTheModemComesBackWithIt) {
  InstallDownloadModem();
  RecordingObserver observer;
  m_Manager->RegisterObserver(&observer);
  CreateAdapter();
  // Table-of-contents order differs from download order; "Binary" is listed but never sent.
  const std::string file = MakeFls("image.fls", Image({{5, 1, "cust"}, {4, 2, "code"}, {1, 1, "psi"},
                                                       {0, 1, "binary"}, {2, 1, "boot"}}, "2345.67_89"));
  const int noticesBefore = DownloadStartNotices();

  ASSERT_TRUE(m_Adapter->DownloadFirmware(CTString(file.c_str())));
  EXPECT_EQ(DownloadStartNotices(), noticesBefore + 1);

  // Field 0 of a journal line is the entry point; for this call, field 1 is the parameter's number
  // and field 2 its value. The comparison covers the order of sending, not just the values.
  const auto parameters = Calls(kParameterCall);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"8", "2"},  {"1", "10000"}, {"2", "60000"}, {"5", "0"},  {"6", "1"},  {"17", "0"}, {"3", "1"},
      {"9", "0"}, {"10", "0"},     {"18", "1"},    {"27", "0"}, {"15", "0"}, {"19", "0"}};
  // Must stop the test on a mismatch, because the loop below indexes both lists up to the expected
  // size.
  ASSERT_EQ(parameters.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::make_pair(parameters[i][1], parameters[i][2]), expected[i]) << "parameter " << i;
  }

  const auto open = Calls("_TRUV_DL_open_comm_port");
  ASSERT_EQ(open.size(), 1u);
  // The escaped literal reads \\.\USB1 as plain text, and the same port name is passed twice.
  EXPECT_EQ(open[0][2], "\\\\.\\USB1");
  EXPECT_EQ(open[0][3], "\\\\.\\USB1");
  EXPECT_EQ(open[0][4], "921600");

  // The boot came after the reboot: the modem's journal line it booted on is the download-mode
  // entry that follows the firmware service's reboot command.
  const auto boots = Calls("_TRUV_DL_boot_target");
  ASSERT_EQ(boots.size(), 1u);
  EXPECT_EQ(boots[0][3], "0,0,0,0,0,0") << "a zeroed boot area";
  // Searching with rfind from position 0 is a prefix test. The number behind the prefix is the
  // length of the modem's journal as the boot saw it, so the two journals can be put in one order.
  ASSERT_EQ(boots[0].back().rfind("modem-journal-line=", 0), 0u);
  const std::size_t line = std::stoul(boots[0].back().substr(std::string("modem-journal-line=").size()));
  const auto modem = mbn::backend::ReadJournal(JournalFile());
  ASSERT_LE(line, modem.size());
  // Journal lines count from 1 and the vector from 0, hence the minus one.
  EXPECT_EQ(modem[line - 1].operation, "DownloadModeEnter");
  // The range ends just before the DownloadModeEnter entry, so a match proves that the reboot
  // command came earlier. When nothing matches, find_if returns that same end, which is the value
  // the next check rules out.
  const auto reboot = std::find_if(modem.begin(), modem.begin() + static_cast<long>(line - 1), [](const auto& e) {
    return e.operation == "SetCommand" && e.service == "{0ED374CB-F835-4474-BC11-3B3FD76F5641}" && e.cid == 1u;
  });
  EXPECT_NE(reboot, modem.begin() + static_cast<long>(line - 1)) << "the reboot command precedes the boot";

  // Items in download-code order: PSI, Bootcore, Code by the flash call, Cust by its own.
  std::vector<std::string> downloads;
  for (const auto& call : Calls()) {
    if (call[0] == "_TRUV_DL_download_fls_file" || call[0] == "_TRUV_DL_download_cust_file") {
      // Shortens a call to its kind and the start of its item field. The digit is the item's place
      // in the image, counted from 0: PSI was listed third and shows as |2|, Bootcore as |4|, Code
      // as |1| and Cust as |0|. Binary would be |3| and must not appear.
      downloads.push_back(call[0].substr(std::string("_TRUV_DL_download_").size()) + " " + call[2].substr(0, 3));
    }
  }
  EXPECT_EQ(downloads, (std::vector<std::string>{"fls_file |2|", "fls_file |4|", "fls_file |1|", "cust_file |0|"}));

  const auto names = EntryPoints(Calls());
  // Gives the position of the first such call. A missing name yields the size of the list, so
  // these order checks need the counts asserted further down to be conclusive.
  const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("_TRUV_DL_download_cust_file"), at("_TRUV_DL_force_target_reset"));
  EXPECT_LT(at("_TRUV_DL_force_target_reset"), at("_TRUV_DL_close_comm_port"));
  const auto reset = Calls("_TRUV_DL_force_target_reset");
  ASSERT_EQ(reset.size(), 1u);
  // Fields 2 to 5 hold the reset call's arguments; exactly one reset line was asserted before it
  // is taken apart.
  EXPECT_EQ((std::vector<std::string>(reset[0].begin() + 2, reset[0].begin() + 6)),
            (std::vector<std::string>{"1", "16", "17", "0"}));
  EXPECT_EQ(Count(names, "_TRUV_DL_close_comm_port"), 1u);

  // Progress: only what came after the raw-mode text, rising to 100.
  const auto percents = m_Core.Percents();
  ASSERT_FALSE(percents.empty());
  // Equal neighbours are allowed: the total may stand still between two reports, but it must not
  // fall.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);

  // The modem left download mode and came back with the flashed firmware.
  EXPECT_FALSE(std::filesystem::exists(mbn::DownloadPortFile()));
  // The modem returns on its own time after the download has ended, so the device is fetched only
  // once the observer has been told twice.
  ASSERT_TRUE(observer.WaitForCount(2));
  IMBNDevice* device = m_Manager->GetDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(std::u16string(device->GetFirmwareInfo()), u"KM7360_ABCDEH1.2345.67_89");
  m_Manager->ReleaseDevice();
  // The observer is a local object and must be off the manager's list before it goes out of scope.
  m_Manager->UnRegisterObserver(&observer);
  EXPECT_TRUE(m_Box.Texts().empty());
}

// The script lets the first boot time out and the second succeed. A time-out costs a full new
// reboot, so two boots go with two reboots and two entries into download mode.
TEST_F(DownloadTest, ABootEndingInUsbBootTimeoutIsRetriedOnceAfterASecondReboot) {
  InstallDownloadModem();
  Script(R"({"boot_timeouts": 1})");
  CreateAdapter();
  const std::string file = MakeFls("image.fls", Image({{4, 1, "code"}}));

  EXPECT_TRUE(m_Adapter->DownloadFirmware(CTString(file.c_str())));
  EXPECT_EQ(Calls("_TRUV_DL_boot_target").size(), 2u);
  EXPECT_EQ(m_Core.Reboots(), 2);
  EXPECT_EQ(Journal("DownloadModeEnter").size(), 2u) << "each boot followed its own reboot";
  EXPECT_TRUE(m_Box.Texts().empty()) << "the time-out that is retried is not shown";
}

TEST_F(DownloadTest, OnWindows7TheRawMbimRebootLeadsIntoDownloadModeAlike) {
  UseWindows7();
  InstallDownloadModem();
  CreateAdapter();
  const std::string file = MakeFls("image.fls", Image({{4, 1, "code"}}, "2345.67_89"));

  ASSERT_TRUE(m_Adapter->DownloadFirmware(CTString(file.c_str())));
  // SetCommand is the entry that the reboot through the firmware service leaves in the modem's
  // journal. None may appear here, yet the modem still enters and leaves download mode once.
  EXPECT_EQ(Journal("SetCommand").size(), 0u) << "no device services before Windows 8";
  EXPECT_EQ(Journal("DownloadModeEnter").size(), 1u);
  EXPECT_EQ(Journal("DownloadModeLeave").size(), 1u);
}

// One way for a download to fail, with the traces it must leave in the library's journal and in
// the status box. The rows differ in where the sequence stops.
struct FailingStep {
  const char* name;
  const char* script;
  bool modemRebootsIntoDownloadMode;
  bool coreReboots;
  // Checked as exactly one call each, so an entry point that is called repeatedly, such as the
  // parameter or boot call, does not belong here.
  std::vector<std::string> called;     // entry points that must appear
  std::vector<std::string> notCalled;  // entry points that must not
  // Number of boot calls: 0 when the sequence stops earlier, 2 when a time-out is retried.
  std::size_t boots;
  const char* statusBox;  // shown through the box; null: none
};

// The rows follow the order of the steps. Up to and including the failed open, the port must not
// be closed; from "no_reboot" on it must be closed once. "USB Boot Timeout" is the text that earns
// a second boot, while "Boot loader refused" fails after one. Failures of the table of contents
// and of the reset show no box, even though the reset row has a status text.
const FailingStep kFailingSteps[] = {
    {"refused_parameter", R"({"refuse_parameter": 17})", true, true, {}, {"_TRUV_DL_open_comm_port", "_TRUV_DL_close_comm_port"}, 0,
     "Parameter 17 refused"},
    {"table_of_contents", R"({"results": {"_TRUV_DL_TOC_get_nof_items": {"code": 3}}})", true, true, {},
     {"_TRUV_DL_open_comm_port", "_TRUV_DL_close_comm_port"}, 0, nullptr},
    {"open", R"({"results": {"_TRUV_DL_open_comm_port": {"code": 1, "status": "Port busy"}}})", true, true,
     {"_TRUV_DL_open_comm_port"}, {"_TRUV_DL_close_comm_port"}, 0, "Port busy"},
    {"no_reboot", "{}", true, false, {"_TRUV_DL_open_comm_port", "_TRUV_DL_close_comm_port"}, {}, 0, nullptr},
    {"boot_refused_without_download_mode", R"({"boot_wait_ms": 200})", false, true,
     {"_TRUV_DL_close_comm_port"}, {"_TRUV_DL_download_fls_file"}, 2, "USB Boot Timeout"},
    {"boot", R"({"results": {"_TRUV_DL_boot_target": {"code": 1, "status": "Boot loader refused"}}})", true, true,
     {"_TRUV_DL_close_comm_port"}, {"_TRUV_DL_download_fls_file"}, 1, "Boot loader refused"},
    {"item", R"({"results": {"_TRUV_DL_download_fls_file": {"code": 1, "status": "Flash write error"}}})", true, true,
     {"_TRUV_DL_close_comm_port"}, {"_TRUV_DL_force_target_reset"}, 1, "Flash write error"},
    {"reset", R"({"results": {"_TRUV_DL_force_target_reset": {"code": 2, "status": "Reset refused"}}})", true, true,
     {"_TRUV_DL_force_target_reset", "_TRUV_DL_close_comm_port"}, {}, 1, nullptr},
};

class FailingStepTable : public DownloadTest, public ::testing::WithParamInterface<FailingStep> {};

// Runs each row against a fresh modem and adapter with a two-item file, then compares the journal
// and the box with the row.
TEST_P(FailingStepTable, FailsTheDownloadAndClosesThePortOnceItWasOpened) {
  const FailingStep& step = GetParam();
  if (step.modemRebootsIntoDownloadMode) {
    InstallDownloadModem();
  } else {
    // A plain reboot that keeps the interface long enough for the retry to reach it.
    InstallModem(MakerInterface(kModemA, "356938035643809", R"(, "reboot": {"remove_ms": 5000, "arrive_ms": 0})"));
    m_Manager = CMBNDeviceManager::CreateInstance(1);
  }
  // Set before the download, since the mediator reads the flag when the adapter asks for the
  // reboot.
  m_Core.m_Reboot = step.coreReboots;
  Script(step.script);
  CreateAdapter();
  const std::string file = MakeFls("image.fls", Image({{1, 1, "psi"}, {4, 1, "code"}}));

  EXPECT_FALSE(m_Adapter->DownloadFirmware(CTString(file.c_str())));
  const auto names = EntryPoints(Calls());
  // Holds for the refused parameter as well: 17 is the sixth one sent, and the seven after it
  // still follow. The refusal fails the download once all of them are out.
  EXPECT_EQ(Count(names, kParameterCall), 13u) << "all parameters are sent";
  for (const auto& name : step.called) EXPECT_EQ(Count(names, name), 1u) << name;
  for (const auto& name : step.notCalled) EXPECT_EQ(Count(names, name), 0u) << name;
  EXPECT_EQ(Count(names, "_TRUV_DL_boot_target"), step.boots);
  if (step.statusBox != nullptr) {
    // Boxes are shown from another thread, so the text may arrive after DownloadFirmware has
    // returned.
    ASSERT_TRUE(m_Box.WaitForCount(1));
    EXPECT_EQ(m_Box.Texts(), std::vector<std::string>{step.statusBox});
  }
  m_Adapter->Release();  // joins the boxes: none can come later
  // Without this, TearDown would release the adapter a second time.
  m_Adapter = nullptr;
  // Absence can be checked only after the join above; earlier, a box might still have been on its
  // way.
  if (step.statusBox == nullptr) {
    EXPECT_TRUE(m_Box.Texts().empty());
  }
}

// The row's name becomes part of the test's name, so names must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, FailingStepTable, ::testing::ValuesIn(kFailingSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// With its close refused, the port counts as open after the first download. The second then fails
// inside the adapter before it reaches the library's open, but it still goes through the closing
// step, which gives one open and two closes.
TEST_F(DownloadTest, APortThatCannotBeClosedStaysOpenAndRefusesTheNextDownloadsOpen) {
  InstallDownloadModem();
  Script(R"({"results": {"_TRUV_DL_close_comm_port": {"code": 2, "status": "Busy"}}})");
  CreateAdapter();
  const std::string file = MakeFls("image.fls", Image({{4, 1, "code"}}));

  EXPECT_TRUE(m_Adapter->DownloadFirmware(CTString(file.c_str()))) << "the close takes no part in the result";
  EXPECT_FALSE(m_Adapter->DownloadFirmware(CTString(file.c_str())));
  const auto names = EntryPoints(Calls());
  EXPECT_EQ(Count(names, "_TRUV_DL_open_comm_port"), 1u) << "the second open never reached the library";
  EXPECT_EQ(Count(names, "_TRUV_DL_close_comm_port"), 2u) << "each download still asked to close";
}

TEST_F(DownloadTest, AZeroLengthFileFailsBeforeAnyNoticeOrLibraryCall) {
  InstallDownloadModem();
  CreateAdapter();
  const auto empty = m_root.path() / "empty.fls";
  // Opening and closing the stream without writing leaves a file of length zero.
  std::ofstream(empty).close();
  const int noticesBefore = DownloadStartNotices();

  EXPECT_FALSE(m_Adapter->DownloadFirmware(CTString(empty.string().c_str())));
  EXPECT_FALSE(m_Adapter->DownloadFirmware(CTString((m_root.path() / "missing.fls").string().c_str())));
  // The single call comes from creating the adapter. Neither the empty nor the missing file got as
  // far as the parameters.
  EXPECT_EQ(EntryPoints(Calls()), std::vector<std::string>{"_TRUV_DL_init_callback"});
  EXPECT_EQ(DownloadStartNotices(), noticesBefore);
}

TEST_F(DownloadTest, AFileTheLibraryCannotReadFailsAtItsTableOfContentsWithoutOpeningThePort) {
  InstallDownloadModem();
  CreateAdapter();
  const auto garbage = m_root.path() / "garbage.fls";
  // The space after \x90 ends the hex escape; a following hex digit would be read as part of it.
  std::ofstream(garbage) << "MZ\x90 not a firmware file";

  EXPECT_FALSE(m_Adapter->DownloadFirmware(CTString(garbage.string().c_str())));
  const auto names = EntryPoints(Calls());
  EXPECT_EQ(Count(names, kParameterCall), 13u);
  // The entry point is spelled this way in the journal, so the odd name has to stay for the count
  // to match.
  EXPECT_EQ(Count(names, "_TRUV_DL_TOC_get_flash_technogy"), 1u);
  EXPECT_EQ(Count(names, "_TRUV_DL_open_comm_port"), 0u);
  EXPECT_TRUE(Journal("SetCommand").empty()) << "the modem was never rebooted";
}

// The script answers the first parameter call with 600 characters and the second with an empty
// text. Both fail, so two boxes are expected: one cut to 499 characters, the other with the
// adapter's own text.
TEST_F(DownloadTest, AStatusTextFillingTheWholeBufferIsShownCutAndAnEmptyOneGetsTheAdaptersText) {
  InstallDownloadModem();
  const std::string longText(600, 'x');
  Script(R"({"results": {"_TRUV_DL_set_dll_parameter": [{"code": 1, "status": ")" + longText +
         R"(", "call": 1}, {"code": 1, "status": "", "call": 2}]}})");
  CreateAdapter();
  const std::string file = MakeFls("image.fls", Image({{4, 1, "code"}}));

  EXPECT_FALSE(m_Adapter->DownloadFirmware(CTString(file.c_str())));
  ASSERT_TRUE(m_Box.WaitForCount(2));
  auto texts = m_Box.Texts();
  // The two boxes may arrive in either order. Sorting fixes it, with the capital N before the x.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"No status text from Wexbrand.dll", std::string(499, 'x')}));
}

TEST_F(DownloadTest, ALibraryWhoseCallbackRegistrationFailsShowsItsTextAndGivesNoAdapter) {
  InstallDownloadModem();
  Script(R"({"results": {"_TRUV_DL_init_callback": {"code": 1, "status": "No licence"}}})");
  EXPECT_EQ(wa::CWexbrandAdapter::CreateInstance(&m_Core), nullptr);
  // Read without waiting: the text must already be there when CreateInstance returns. m_Adapter
  // stays null in this test, so TearDown has nothing to release.
  EXPECT_EQ(m_Box.Texts(), std::vector<std::string>{"No licence"}) << "shown before the adapter went";
  EXPECT_EQ(wa::CWexbrandAdapter::CreateInstance(nullptr), nullptr) << "no adapter without the core's mediator";
}

// Traces the reports one by one: 40 comes before the raw-mode text and is dropped, 50 and 100
// follow it and count, 70 comes after another text and is dropped, and 60 arrives when the
// download is over. The raw string needs its js delimiter because "(USB RAW mode)" is followed by
// a quote, which would end a plain one.
TEST_F(DownloadTest, ProgressBeforeTheRawModeTextAndAfterTheItemsWereFreedMovesNothing) {
  InstallDownloadModem();
  // The raw-mode flag outlives a download, so the first text here is another information text.
  Script(R"js({"callbacks": {"0": [[4, "  - Preparing."], [2, "40"], [4, "  - Sending data. (USB RAW mode)"], [2, "50"], [2, "100"],
                                   [4, "  - Verifying."], [2, "70"]]},
               "late_callback": [2, "60"]})js");
  CreateAdapter();
  const std::string file = MakeFls("image.fls", Image({{4, 1, "code"}}));

  ASSERT_TRUE(m_Adapter->DownloadFirmware(CTString(file.c_str())));
  // The late report reaches the adapter after the port was closed and the items were freed.
  ASSERT_TRUE(WaitForCalls("callback", 8));
  // Seven scripted callbacks and the late one make the eight waited for. The late one is last, and
  // its field 3 holds the reported text.
  EXPECT_EQ(Calls("callback").back()[3], "60");
  EXPECT_EQ(m_Core.Percents(), (std::vector<int>{50, 100}));
}

}  // namespace
}  // namespace Korvo::Ostrand::testing
