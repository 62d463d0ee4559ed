// Failures a user must be told of: writes to a tool.ini that cannot be written (STOP keeps the
// collection when the modem trace could not be told to stop; START is refused when STOP could not
// find the collection again; any other lost write is told when it happens, once in each action of
// the user, with the file and the reason), and a single-instance mutex that cannot be made at all.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture_fixture.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/shell/main_window.h"
#include "modem_gui/src/shell/shown_path.h"
#include "modem_gui/src/shell/single_instance.h"
#include "platform/fs/paths.h"
#include "platform/ipc/named_objects.h"
#include "platform/kernel_object.h"
#include "platform/text/codec.h"
#include "testing/ipc_namespace.h"
#include "testing/stand_in_root.h"

namespace quorvane::testing {
namespace {

// A log page over the machine's capture steps whose tool.ini can be made read-only, which the
// profile writer refuses as Windows does (the test may run as root, which file modes do not stop).
class IniFailureTest : public TraceConfigTest {
 protected:
  void ReadOnly(bool readOnly) {
    const fs::perms writable = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(folder_ / "tool.ini", readOnly ? fs::perms::owner_read : writable);
  }
  // "Could not write <key> to <the file>: Access is denied. (error 5)"
  std::u16string Denied(const char16_t* key) const {
    return u"Could not write " + std::u16string(key) + u" to " + ShownPath(ini_.path()) +
           u": Access is denied. (error 5)";
  }
  // START with the background trace, WWAN and the event logs, STOP enabled.
  void StartCollecting() {
    Tick({ids::kBpLog, ids::kWwan, ids::kEvents});
    page_.OnStart();
    page_.OnTimer(ids::kTimerEnableStop);
    ASSERT_EQ(launched_.size(), 1u);
    ASSERT_FALSE(page_.m_stopModemSize);
    launched_.clear();
    desktop_.runs.clear();
    desktop_.messages.clear();
  }
  std::u16string Ini(const char16_t* key) { return ini_.Read(u"logDialogConfig", key, 2048); }
};

TEST_F(IniFailureTest, StopThatCannotTellTheTraceToStopKeepsTheCollectionRunning) {
  StartCollecting();
  ReadOnly(true);
  // Closing the window asks to stop; the trace cannot be told, so the window stays.
  MainWindow window(desktop_, ini_, page_);
  desktop_.answers = {kIdOk, kIdYes};  // the lost options, then the question
  EXPECT_FALSE(window.OnClose());
  steps_.JoinWwanStopThread();
  ASSERT_EQ(desktop_.messages.size(), 3u);
  EXPECT_EQ(desktop_.messages[0].text.rfind(u"The options were not saved. Could not write ", 0), 0u);
  EXPECT_EQ(desktop_.messages[1].text, u"Do you wan to stop trace ?");
  EXPECT_EQ(desktop_.messages[2].text,
            u"The modem trace could not be told to stop, so the collection goes on. " + Denied(u"bplogIsRunning"));
  // Nothing was stopped: no stop batch, no WWAN stop, the marks and the page as they were.
  EXPECT_TRUE(launched_.empty());
  EXPECT_TRUE(desktop_.runs.empty());
  EXPECT_EQ(Ini(u"bplogIsRunning"), u"1");
  EXPECT_EQ(Ini(u"isStart"), u"1");
  EXPECT_FALSE(page_.m_stopModemSize);
  EXPECT_FALSE(page_.m_stopOsSize);
  EXPECT_TRUE(view_.IsEnabled(ids::kStop));
  EXPECT_FALSE(view_.IsEnabled(ids::kStart));
  EXPECT_TRUE(view_.IsShown(ids::kProgress));
  EXPECT_EQ(desktop_.timers.count(ids::kTimerProgress), 1u);
  EXPECT_EQ(desktop_.timers.count(ids::kTimerModemSize), 1u);

  // Once the file can be written, STOP stops it all.
  ReadOnly(false);
  desktop_.messages.clear();
  EXPECT_TRUE(page_.OnStop());
  steps_.JoinWwanStopThread();
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_EQ(Ini(u"bplogIsRunning"), u"0");
  EXPECT_EQ(Ini(u"isStart"), u"0");
  EXPECT_EQ(launched_.size(), 1u);
  EXPECT_EQ(desktop_.runs, (std::vector<std::pair<std::string, bool>>{{"netsh trace stop", true}}));
}

TEST_F(IniFailureTest, StartThatCouldNotBeFoundAgainByStopIsRefused) {
  Tick({ids::kBpLog, ids::kEvents});
  ReadOnly(true);
  page_.OnStart();
  EXPECT_EQ(desktop_.texts(), std::vector<std::u16string>{u"The collection was not started. " + Denied(u"filePath")});
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(launched_.empty());
  EXPECT_TRUE(desktop_.runs.empty());
  EXPECT_TRUE(page_.m_stopModemSize);
}

struct LostWriteCase {
  const char* name;
  const char16_t* lead;  // what the operation tells the failure means
  const char16_t* key;   // the first key the operation could not write
  bool olderFile;       // tool.ini written by another version, so opening the window rewrites it
  void (*operation)(LogPage& page, MainWindow& window, FakeView& view);
};

void PrintTo(const LostWriteCase& test, std::ostream* out) { *out << test.name; }

class LostWriteTest : public IniFailureTest, public ::testing::WithParamInterface<LostWriteCase> {};

// Each operation tells its lost write when it happens, in one box however many keys it could not
// write, and again each time it is repeated: a later action's loss is never taken as told.
TEST_P(LostWriteTest, IsToldOnceInEachActionWithTheFileAndTheReason) {
  const LostWriteCase& test = GetParam();
  MainWindow window(desktop_, ini_, page_);
  // No packet-capture tool here: unticked, so opening the page has nothing to say of it.
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"USBPcap", u"0"));
  if (test.olderFile) {
    EXPECT_TRUE(ini_.Write(u"configFile", u"version", u"Quorvane for Windows* OS V1.4"));
  }
  Tick({ids::kDriver});
  ReadOnly(true);
  test.operation(page_, window, view_);
  test.operation(page_, window, view_);
  const std::u16string told = test.lead + Denied(test.key);
  EXPECT_EQ(desktop_.texts(), (std::vector<std::u16string>{told, told}));
  for (const std::u16string& caption : desktop_.captions) EXPECT_EQ(caption, u"Quorvane");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LostWriteTest,
    ::testing::Values(
        LostWriteCase{"OpeningWithAnOlderFile", u"", u"version", true,
                      [](LogPage&, MainWindow& window, FakeView&) { window.OnInitDialog(); }},
        LostWriteCase{"SavingTheOptions", u"The options were not saved. ", u"Network", false,
                      [](LogPage& page, MainWindow&, FakeView&) { page.SaveOptions(); }},
        LostWriteCase{"ChoosingTheCustomLevel", u"", u"bplogUserEnableTraceLevel", false,
                      [](LogPage& page, MainWindow&, FakeView& view) {
                        view.SetSelection(ids::kLogLevel, 1);
                        page.OnCbnSelchangeLogLevel();
                      }},
        LostWriteCase{"EndingTheSession", u"The options were not saved. ", u"Network", false,
                      [](LogPage&, MainWindow& window, FakeView&) { window.OnEndSession(); }}));

// Opened with a tool.ini that cannot be written, the tool tells so; an option changed afterwards
// and lost when the window closes is told too, when it is lost.
TEST_F(IniFailureTest, AnOptionLostOnCloseIsToldAfterAnEarlierLostWrite) {
  EXPECT_TRUE(ini_.Write(u"configFile", u"version", u"Quorvane for Windows* OS V1.4"));
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"USBPcap", u"0"));
  ReadOnly(true);
  MainWindow window(desktop_, ini_, page_);
  window.OnInitDialog();
  ASSERT_FALSE(view_.IsChecked(ids::kUsbPcap));
  view_.SetChecked(ids::kUsbPcap, true);
  EXPECT_TRUE(window.OnClose());
  EXPECT_EQ(desktop_.texts(),
            (std::vector<std::u16string>{Denied(u"version"), u"The options were not saved. " + Denied(u"USBPcap")}));
}

struct PackagingCase {
  const char* name;
  std::string errorOutput;  // what the stop batch's runner wrote; {packaging} is its line number
  bool archiveLeft;         // 7-Zip left an archive behind
  std::u16string told;      // after "The log archive <archive>", before ". The collected logs stay in <folder>."
};

void PrintTo(const PackagingCase& test, std::ostream* out) { *out << test.name; }

class PackagingTest : public OsCaptureTest, public ::testing::WithParamInterface<PackagingCase> {};

// Once the stop batch has ended, a packaging line that failed is told with 7-Zip's reason; the
// collected folder is left as it is.
TEST_P(PackagingTest, AnArchiveNotMadeIsToldOnceTheStopBatchHasEnded) {
  const PackagingCase& test = GetParam();
  Tick({ids::kEvents});
  page_.OnStart();
  page_.OnTimer(ids::kTimerEnableStop);
  view_.SetChecked(ids::kPackageLogs, true);
  view_.SetText(ids::kZipPassword, u"secret");
  page_.OnStop();
  // Events alone: four lines, then the packaging line (5) and the line that opens the folder.
  const std::string packaging = "5";
  std::string errors = test.errorOutput;
  for (std::size_t at; (at = errors.find("{packaging}")) != std::string::npos;) errors.replace(at, 11, packaging);
  runState_->errorOutput = errors;
  const std::u16string logFolder = Wide(LogFolder());
  const std::u16string archive = logFolder + u"\\20240102-030405.zip";
  if (test.archiveLeft) std::ofstream(platform::fs::ToNativePath(archive)) << "partial";
  desktop_.messages.clear();

  // Still running: nothing to say yet, and the page keeps looking.
  page_.OnTimer(ids::kTimerPackaging);
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_EQ(desktop_.timers.count(ids::kTimerPackaging), 1u);

  runState_->ended = true;
  page_.OnTimer(ids::kTimerPackaging);
  EXPECT_EQ(desktop_.timers.count(ids::kTimerPackaging), 0u);
  std::vector<std::u16string> expected;
  if (!test.told.empty()) {
    expected.push_back(u"The log archive " + ShownPath(archive) + test.told + u". The collected logs stay in " +
                       ShownPath(logFolder) + u".");
  }
  EXPECT_EQ(desktop_.texts(), expected);
  EXPECT_TRUE(fs::is_directory(platform::fs::ToNativePath(logFolder + u"\\OSLog\\20240102-030405")));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PackagingTest,
    ::testing::Values(
        PackagingCase{"FatalError",
                      "\nSystem ERROR:\nE_INVALIDARG : One or more arguments are invalid\n"
                      "korvo_batch: OSLogStop.bat: line {packaging}: 7z.exe ended with 2\n",
                      false,
                      u" was not made: 7z.exe ended with exit code 2 (fatal error): System ERROR: E_INVALIDARG : One or "
                      u"more arguments are invalid"},
        PackagingCase{"Warning",
                      "WARNING: errno=13 : Permission denied\n"
                      "korvo_batch: OSLogStop.bat: line {packaging}: 7z.exe ended with 1\n",
                      true,
                      u" is incomplete: 7z.exe ended with exit code 1 (warning): WARNING: errno=13 : Permission denied"},
        PackagingCase{"NotInstalled",
                      "korvo_batch: OSLogStop.bat: line {packaging} skipped (no program 7z.exe beside the tool or on "
                      "PATH): 7z.exe a x\n",
                      false, u" was not made: skipped (no program 7z.exe beside the tool or on PATH): 7z.exe a x"},
        PackagingCase{"NotStarted", "korvo_batch: OSLogStop.bat: line {packaging}: cannot start 7z.exe (error 5)\n",
                      false, u" was not made: cannot start 7z.exe (error 5)"},
        PackagingCase{"LineNotRun",
                      "korvo_batch: OSLogStop.bat: line {packaging} skipped (unsupported character '&'): 7z.exe a x\n",
                      false, u" was not made: skipped (unsupported character '&'): 7z.exe a x"},
        // Another tool's complaint says nothing of the archive.
        PackagingCase{"OtherLineFailed", "no such log\nkorvo_batch: OSLogStop.bat: line 1: wevtutil.exe ended with 5\n",
                      false, u""},
        PackagingCase{"Made", "", false, u""}));

TEST(SingleInstance, ASecondCopyIsRefusedAndAMutexThatCannotBeMadeSaysWhatFailed) {
  korvo::testing::ScopedIpcNamespace ns("quorvanewin-instance");
  const InstanceClaim first = ClaimSingleInstance();
  ASSERT_NE(first.mutex, nullptr);
  EXPECT_TRUE(first.refusal.empty());
  const InstanceClaim second = ClaimSingleInstance();
  EXPECT_EQ(second.mutex, nullptr);
  EXPECT_EQ(second.refusal, u"Quorvane.exe already exists !");
  platform::CloseHandle(first.mutex);
  const InstanceClaim again = ClaimSingleInstance();
  EXPECT_NE(again.mutex, nullptr);
  platform::CloseHandle(again.mutex);

  // The name held by an object of another kind: the mutex cannot be made at all.
  HANDLE event = platform::ipc::CreateEvent(true, false, kInstanceMutexName);
  ASSERT_NE(event, nullptr);
  const InstanceClaim refused = ClaimSingleInstance();
  EXPECT_EQ(refused.mutex, nullptr);
  EXPECT_EQ(refused.refusal, u"Quorvane cannot make sure it runs only once: the mutex Quorvane.exe could not be "
                             u"created: The handle is invalid. (error 6)");
  platform::CloseHandle(event);
}

// A named-object folder that cannot be used (here a FIFO where the user's folder would be) is not
// another copy: the refusal names the folder and why.
TEST(SingleInstance, AnUnusableNamedObjectFolderIsNotAnotherCopy) {
  korvo::testing::ScopedIpcNamespace ns("quorvanewin-instance");
  const korvo::testing::ScopedTempFolder runtime("quorvanewin-runtime-");
  const korvo::testing::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path().string());
  ASSERT_EQ(mkfifo((runtime.path() / "korvo").c_str(), 0600), 0);
  const InstanceClaim refused = ClaimSingleInstance();
  EXPECT_EQ(refused.mutex, nullptr);
  if (refused.mutex != nullptr) platform::CloseHandle(refused.mutex);
  EXPECT_EQ(refused.refusal, u"Quorvane cannot make sure it runs only once: the mutex Quorvane.exe could not be "
                             u"created: named-object folder " +
                                 (runtime.path() / "korvo").u16string() + u" cannot be used: it is not a folder");
}

}  // namespace
}  // namespace quorvane::testing
