// A whole collection, START then STOP, with the real batch runner, the recording stand-ins of the
// Windows tools (first on PATH) and the real 7z: the tools are called in the batches' order and
// the log folder ends up in an archive that 7z accepts with the password, or the page says why not.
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
#include "modem_gui/src/shell/shown_path.h"
#include "modem_gui/src/shell/started_programs.h"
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

class SharedRun final : public BatchRun {
 public:
  explicit SharedRun(std::shared_ptr<BatchRun> run) : run_(std::move(run)) {}
  bool Ended() override { return run_->Ended(); }
  std::string ErrorOutput() override { return run_->ErrorOutput(); }

 private:
  std::shared_ptr<BatchRun> run_;
};

// Generous for a loaded machine: 7z packs the whole folder.
bool Ended(BatchRun& run) {
  for (int i = 0; i < 12000 && !run.Ended(); ++i) usleep(10000);
  return run.Ended();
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
    // A capture a failing check left running, ended as the tool ends it at exit.
    programs_.EndRunning();
  }
  CaptureHost Host() {
    CaptureHost host = MachineCaptureHost(programs_);
    host.currentFolder = [this] { return Wide(folder_.string()); };
    // The machine's batch runs, which the test also keeps to wait for.
    host.runBatch = [this, machine = host.runBatch](const std::u16string& file, const std::u16string& folder,
                                                    const BatchEnvironment& environment,
                                                    BatchRuns runs) -> std::unique_ptr<BatchRun> {
      std::shared_ptr<BatchRun> run = machine(file, folder, environment, runs);
      if (run == nullptr) return nullptr;
      batches_.push_back(run);
      return std::make_unique<SharedRun>(run);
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

  // The log page over the machine's capture steps in the test's folder, started up.
  LogPage& OpenPage() {
    ini_ = std::make_unique<ToolIni>(Wide(folder_.string()) + u"\\tool.ini");
    EXPECT_TRUE(ini_->WriteDefaults());
    EXPECT_TRUE(ini_->Write(u"logDialogConfig", u"logPath", Wide((folder_ / "out").string())));
    history_ = std::make_unique<ButtonHistory>(folder_ / "btnHistoryLog.txt",
                                               [] { return std::chrono::system_clock::from_time_t(0); });
    desktop_.now = testing::CollectionStart();
    steps_ = std::make_unique<SystemCaptureSteps>(Host());
    LogPageSettings settings;
    settings.defaultLogRoot = Wide((folder_ / "logs").string());
    page_ = std::make_unique<LogPage>(view_, desktop_, *ini_, *history_, *steps_, settings);
    page_->OnInitDialog();
    desktop_.messages.clear();
    return *page_;
  }

  korvo::testing::ScopedTempRoot root_;
  fs::path folder_;
  fs::path journal_;
  std::string oldPath_;
  StartedPrograms programs_;
  std::vector<std::shared_ptr<BatchRun>> batches_;
  std::unique_ptr<ToolIni> ini_;
  std::unique_ptr<ButtonHistory> history_;
  testing::FakeView view_;
  testing::FakeDesktop desktop_;
  std::unique_ptr<SystemCaptureSteps> steps_;
  std::unique_ptr<LogPage> page_;
};

TEST_F(CollectionTest, StartThenStopRunsTheToolsInOrderAndPackagesTheLogs) {
  LogPage& page = OpenPage();
  for (int id : {ids::kDriver, ids::kUsbTrace, ids::kAcpi, ids::kBootTrace, ids::kEvents, ids::kUsbPcap}) {
    view_.SetChecked(id, true);
  }
  view_.SetChecked(ids::kPackageLogs, true);
  view_.SetText(ids::kZipPassword, u"se cret&\"1");

  page.OnStart();
  ASSERT_EQ(batches_.size(), 1u);
  // The capture runs until the stop batch kills it, so the start batch is still running.
  ASSERT_TRUE(JournalHas("USBPcapCMD"));
  page.OnTimer(ids::kTimerEnableStop);
  page.OnStop();
  ASSERT_EQ(batches_.size(), 2u);
  ASSERT_TRUE(Ended(*batches_[1]));
  ASSERT_TRUE(Ended(*batches_[0]));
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
  // Made as asked: once the stop batch has ended, nothing is said.
  desktop_.messages.clear();
  page.OnTimer(ids::kTimerPackaging);
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_EQ(desktop_.timers.count(ids::kTimerPackaging), 0u);
}

// 7-Zip refuses a password outside ASCII for a zip archive: once the stop batch has ended, the
// page says that no archive was made and why, and the collected logs stay where they are.
TEST_F(CollectionTest, AnArchiveThatWasNotMadeIsToldWithTheReason) {
  LogPage& page = OpenPage();
  testing::TickOnly(view_, {ids::kEvents});
  view_.SetChecked(ids::kPackageLogs, true);
  view_.SetText(ids::kZipPassword, u"p\u00e9");
  page.OnStart();
  page.OnTimer(ids::kTimerEnableStop);
  page.OnStop();
  ASSERT_EQ(batches_.size(), 2u);
  ASSERT_TRUE(Ended(*batches_[0]));
  ASSERT_TRUE(Ended(*batches_[1]));
  EXPECT_TRUE(desktop_.messages.empty());

  page.OnTimer(ids::kTimerPackaging);
  const std::u16string logFolder = Wide((folder_ / "out").string()) + u"\\20240102-030405";
  ASSERT_EQ(desktop_.messages.size(), 1u);
  const std::u16string& told = desktop_.messages[0].text;
  const std::u16string opening = u"The log archive " + ShownPath(logFolder + u"\\20240102-030405.zip") +
                                 u" was not made: 7z.exe ended with exit code 2 (fatal error): ";
  EXPECT_EQ(told.substr(0, opening.size()), opening) << platform::text::Utf16ToUtf8(told);
  EXPECT_NE(told.find(u"E_INVALIDARG"), std::u16string::npos) << platform::text::Utf16ToUtf8(told);
  const std::u16string closing = u". The collected logs stay in " + ShownPath(logFolder) + u".";
  EXPECT_TRUE(told.size() > opening.size() + closing.size() &&
              told.compare(told.size() - closing.size(), closing.size(), closing) == 0)
      << platform::text::Utf16ToUtf8(told);
  EXPECT_EQ(desktop_.timers.count(ids::kTimerPackaging), 0u);
  EXPECT_FALSE(fs::exists(platform::fs::ToNativePath(logFolder + u"\\20240102-030405.zip")));
  EXPECT_TRUE(fs::exists(platform::fs::ToNativePath(logFolder + u"\\OSLog\\20240102-030405\\WWAN_SVC-Events.evtx")));
}

}  // namespace
}  // namespace quorvane
