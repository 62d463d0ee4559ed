// A whole collection, START then STOP, with the real batch runner, the recording stand-ins of the
// Windows tools (first on PATH) and the real 7z: the tools are called in the batches' order and
// the log folder ends up in an archive that 7z accepts with the password.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture_fixture.h"
#include "modem_gui/src/capture/system_capture_steps.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "platform/fs/paths.h"
#include "platform/process/batch_runner.h"
#include "platform/sync/wait.h"
#include "platform/text/codec.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace ids = log_page;

using testing::Wide;

std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path();
    journal_ = folder_ / "journal.txt";
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((platform::fs::ProgramFolder() / "outside-tools").string() + ":" + oldPath_).c_str(), 1);
    setenv("KORVO_TOOLS_JOURNAL", journal_.string().c_str(), 1);
    // The packet capture's fixed install path, as the platform reads "c:\..." (relative).
    fs::create_directories(folder_ / "c:" / "Program Files" / "USBPcap");
    fs::create_symlink(platform::fs::ProgramFolder() / "outside-tools" / "USBPcapCMD",
                       folder_ / "c:" / "Program Files" / "USBPcap" / "USBPcapCMD");
    fs::create_directories(folder_ / "out");
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("KORVO_TOOLS_JOURNAL");
    platform::process::KillByImageName("USBPcapCMD");
  }
  CaptureHost Host() {
    CaptureHost host = MachineCaptureHost();
    host.currentFolder = [this] { return Wide(folder_.string()); };
    host.runBatch = [this](const std::u16string& file, const std::u16string& folder, const BatchEnvironment& environment) {
      batches_.push_back(platform::process::StartBatch(file, folder, environment));
      return batches_.back() != nullptr;
    };
    return host;
  }
  // The stand-ins write their lines as they run; the batches run beside the test.
  bool JournalHas(const std::string& start) {
    for (int i = 0; i < 6000; ++i) {
      for (const std::string& line : Lines(journal_)) {
        if (line.rfind(start, 0) == 0) return true;
      }
      usleep(10000);
    }
    return false;
  }

  korvo::testing::ScopedTempRoot root_;
  fs::path folder_;
  fs::path journal_;
  std::string oldPath_;
  std::vector<std::unique_ptr<platform::process::Process>> batches_;
};

TEST_F(CollectionTest, StartThenStopRunsTheToolsInOrderAndPackagesTheLogs) {
  ToolIni ini(Wide(folder_.string()) + u"\\tool.ini");
  ini.WriteDefaults();
  ini.Write(u"logDialogConfig", u"logPath", Wide((folder_ / "out").string()));
  ButtonHistory history(folder_ / "btnHistoryLog.txt", [] { return std::chrono::system_clock::from_time_t(0); });
  testing::FakeView view;
  testing::FakeDesktop desktop;
  desktop.now = testing::CollectionStart();
  SystemCaptureSteps steps(Host());
  LogPageSettings settings;
  settings.defaultLogRoot = Wide((folder_ / "logs").string());
  LogPage page(view, desktop, ini, history, steps, settings);
  page.OnInitDialog();
  for (int id : {ids::kDriver, ids::kUsbTrace, ids::kAcpi, ids::kBootTrace, ids::kEvents, ids::kUsbPcap}) {
    view.SetChecked(id, true);
  }
  view.SetChecked(ids::kPackageLogs, true);
  view.SetText(ids::kZipPassword, u"se cret&\"1");

  page.OnStart();
  ASSERT_EQ(batches_.size(), 1u);
  // The capture runs until the stop batch kills it, so the start batch is still running.
  ASSERT_TRUE(JournalHas("USBPcapCMD"));
  page.OnTimer(ids::kTimerEnableStop);
  page.OnStop();
  ASSERT_EQ(batches_.size(), 2u);
  ASSERT_EQ(batches_[1]->Wait(120000), WAIT_OBJECT_0);
  ASSERT_EQ(batches_[0]->Wait(120000), WAIT_OBJECT_0);
  ASSERT_TRUE(JournalHas("explorer"));

  const std::string logFolder = (folder_ / "out").string() + "\\20240102-030405";
  const std::string osFolder = logFolder + "\\OSLog\\20240102-030405";
  // The runner hands the Linux programs native paths.
  const std::string osNativeText = platform::fs::ToNativePath(osFolder).string();
  std::vector<std::string> expected = {
      "tracelog -b 64 -cir 10 -start wmbclv -ft 0 -guid #{c5aa495b-8432-4de5-9d7c-8afc7d3b522a} -flag 0x7FFFFFFF "
      "-level 5 -f " + osNativeText + "/wmbclv.etl",
      "logman stop -n usbtrace", "logman delete -n usbtrace",
      "logman create trace -n usbtrace -o " + osNativeText + "/usbtrace.etl -nb 128 640 -bs 128"};
  std::vector<std::string> journal = Lines(journal_);
  ASSERT_GE(journal.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 4), expected);
  // The rest, by the first two words of each call.
  std::vector<std::string> heads;
  for (std::size_t i = 4; i < journal.size(); ++i) {
    std::istringstream words(journal[i]);
    std::string tool, first;
    words >> tool >> first;
    heads.push_back(tool + " " + first);
  }
  std::vector<std::string> expectedHeads(23, "logman update");
  expectedHeads.push_back("logman start");
  for (const char* head : {"logman stop", "logman delete", "logman create", "logman update", "logman update",
                           "logman start", "logman stop", "logman delete", "logman create"}) {
    expectedHeads.push_back(head);
  }
  expectedHeads.insert(expectedHeads.end(), 5, "logman update");
  for (const std::string& head : std::vector<std::string>{"taskkill /IM", "USBPcapCMD -d", "wevtutil epl", "wevtutil epl", "ipconfig /all",
                           "netsh m", "logman stop", "logman delete", "logman stop", "logman delete", "logman stop",
                           "logman delete", "taskkill /IM", "tracelog -stop", "explorer " + platform::fs::ToNativePath(logFolder).string()}) {
    expectedHeads.push_back(head);
  }
  EXPECT_EQ(heads, expectedHeads);

  const fs::path osNative = platform::fs::ToNativePath(osFolder);
  for (const char* file : {"wmbclv.etl", "usbtrace.etl", "acpi.etl", "UsbBootTrace.etl", "USBPCAPlogs.pcap",
                           "WWAN_SVC-Events.evtx", "Windows-System-Events.evtx"}) {
    EXPECT_TRUE(fs::exists(osNative / file)) << file;
  }
  EXPECT_EQ(Lines(osNative / "netsh-ipconfig-all.txt"),
            (std::vector<std::string>{"Windows IP Configuration (stand-in)", "Mobile Broadband interface: stand-in"}));

  const fs::path archive = platform::fs::ToNativePath(logFolder + "\\20240102-030405.zip");
  ASSERT_TRUE(fs::exists(archive));
  const auto test = korvo::testing::RunProgram({"7z", "t", "-pse cret&\"1", archive.string()});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_NE(korvo::testing::RunProgram({"7z", "t", "-pwrong", archive.string()}).exitCode, 0);
}

}  // namespace
}  // namespace quorvane
