// The operating-system capture: the start and stop batch files byte for byte, and START and STOP
// of the page over the capture steps with a host of the test (no batch really runs here).
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "capture_fixture.h"
#include "modem_gui/src/capture/batch_file.h"
#include "modem_gui/src/capture/os_batch_lines.h"
#include "modem_gui/src/capture/system_capture_steps.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"
#include "testing/source_folder.h"
#include "testing/stand_in_root.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace ids = log_page;
using testing::OsCaptureTest;
using testing::Wide;

// Binary mode keeps the \r\n line ends that the comparisons rely on. A file that cannot be opened
// reads as an empty string.
std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}


// The quotes are part of both values, so whatever the batch lines append to a folder comes after
// the closing quote.
const std::u16string kOsFolder = u"\"c:\\logs\\20240102-030405\\OSLog\\20240102-030405\"";
const std::u16string kLogFolder = u"\"c:\\logs\\20240102-030405\"";

// The name serves twice: for the file written in the temporary folder and for the golden file it
// is compared with.
struct GoldenCase {
  const char* file;
  std::vector<std::u16string> lines;
};

TEST(OsBatchFiles, MatchTheGoldenFilesByteForByte) {
  // Filled by position, as stopAll is below: changing the order of the members in these structs
  // would change what is tested without an error from the compiler.
  OsStartItems all{true, true, true, true, true};
  OsStartItems boot;
  boot.bootTrace = true;
  OsStopItems stopAll{true, true, true, true, true, true, true, false};
  OsStopItems eventsWithPassword;
  eventsWithPassword.events = eventsWithPassword.packageLogs = eventsWithPassword.zipPassword = true;
  const GoldenCase cases[] = {
      {"start_all.bat", StartBatchLines(all, kOsFolder, u"c:\\tool")},
      {"start_boot_trace.bat", StartBatchLines(boot, kOsFolder, u"c:\\tool")},
      {"start_none.bat", StartBatchLines({}, kOsFolder, u"c:\\tool")},
      {"stop_all_packaged.bat", StopBatchLines(stopAll, kOsFolder, kLogFolder)},
      {"stop_events_password.bat", StopBatchLines(eventsWithPassword, kOsFolder, kLogFolder)},
      {"stop_none.bat", StopBatchLines({}, kOsFolder, kLogFolder)},
  };
  korvo::testing::ScopedTempRoot root;
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path written = root.path() / c.file;
    // Leaves the whole test at a file that cannot be written, as there would be nothing to
    // compare.
    ASSERT_TRUE(WriteBatchFile(written.u16string(), c.lines));
    EXPECT_EQ(ReadBytes(written), ReadBytes(korvo::testing::SourceFolder() / "modem_gui" / "tests" / "golden" / c.file));
  }
}

// In a batch file %PATH% would be replaced by the variable's value; doubled signs stand for plain
// ones, so the folder opened is the one named. The empty quotes after start are the window title,
// without which the quoted folder would be taken for it.
TEST(OsBatchFiles, PercentSignsInFoldersAreNotVariableReferences) {
  const std::vector<std::u16string> lines = StopBatchLines({}, kOsFolder, u"\"c:\\logs\\%PATH%\"");
  EXPECT_EQ(lines.back(), u"start \"\" \"c:\\logs\\%%PATH%%\"");
}

TEST(OsBatchFiles, ArePlainEightBitText) {
  korvo::testing::ScopedTempRoot root;
  const fs::path written = root.path() / "a.bat";
  ASSERT_TRUE(WriteBatchFile(written.u16string(), {u"cd \"c:\\d\u00e9j\u00e0\"", u"x"}));
  // Each accented letter is one byte, U+00E9 becoming E9, where UTF-8 would need two. The last
  // line ends in \r\n too. In the literal, \xe9 stops at the j only because j is no hex digit.
  EXPECT_EQ(ReadBytes(written), "cd \"c:\\d\xe9j\xe0\"\r\nx\r\n");
  // A missing parent folder is not created; the write fails and says so.
  EXPECT_FALSE(WriteBatchFile((root.path() / "missing" / "a.bat").u16string(), {u"x"}));
}

// Events add nothing to the start batch, yet it is still written and launched, and the
// operating-system folder is made and noted in the ini.
TEST_F(OsCaptureTest, EventsAloneGiveAnEmptyStartBatchAndAnOsFolder) {
  Tick({ids::kEvents});
  page_.OnStart();
  EXPECT_EQ(ReadBytes(folder_ / "OSLogStart.bat"), "");
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0].file, Wide(folder_.string()) + u"\\OSLogStart.bat");
  // The batch is given by its full path and runs with the tool's folder as its current folder.
  EXPECT_EQ(launched_[0].folder, Wide(folder_.string()));
  EXPECT_EQ(page_.m_osLogFolder, OsFolder());
  // The profile reader drops the quotes around a value, as Windows does.
  EXPECT_EQ(u"\"" + ini_.Read(u"logDialogConfig", u"OSFilePath", 261) + u"\"", OsFolder());
  EXPECT_TRUE(fs::is_directory(platform::fs::ToNativePath(LogFolder() + "\\OSLog\\20240102-030405")));
  EXPECT_TRUE(page_.m_anyOsItem);
  // An operating-system item is ticked, so the size of its folder is measured; with the background
  // trace alone the flag is up instead.
  EXPECT_FALSE(page_.m_stopOsSize);
  EXPECT_EQ(ini_.ReadNumber(u"logDialogConfig", u"isStart", 80), 1);
  EXPECT_TRUE(view_.IsShown(ids::kProgress));
}

TEST_F(OsCaptureTest, BackgroundTraceAloneMakesNoOsFolder) {
  fs::create_directories(folder_ / "config");
  Tick({ids::kBpLog});
  page_.OnStart();
  EXPECT_EQ(ReadBytes(folder_ / "OSLogStart.bat"), "");
  EXPECT_EQ(launched_.size(), 1u);
  EXPECT_FALSE(fs::exists(platform::fs::ToNativePath(LogFolder() + "\\OSLog")));
  // The word NULL is stored as text when the run has no operating-system folder.
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"OSFilePath", 261), u"NULL");
  EXPECT_TRUE(page_.m_stopOsSize);
}

TEST_F(OsCaptureTest, StopPassesThePasswordOnlyThroughTheEnvironment) {
  Tick({ids::kEvents, ids::kBpLog, ids::kCoredumpLog});
  fs::create_directories(folder_ / "config");
  page_.OnStart();
  view_.SetChecked(ids::kPackageLogs, true);
  // A blank, a quote, an ampersand and percent signs would each mean something to the command
  // interpreter if they stood in the batch; they must reach the environment unchanged.
  view_.SetText(ids::kZipPassword, u"p a\"s&s%x");
  // START left its own entries here; from now on both lists hold only what STOP does.
  launched_.clear();
  desktop_.runs.clear();
  page_.OnStop();

  const std::string stop = ReadBytes(folder_ / "OSLogStop.bat");
  // Looks for the first three characters alone, so even a password cut at its quote would be
  // found.
  EXPECT_EQ(stop.find("p a"), std::string::npos) << stop;
  // The archive's name follows the closing quote, which puts the zip inside the folder that it
  // packs.
  const std::string quotedLog = "\"" + LogFolder() + "\"";
  EXPECT_NE(stop.find("7z.exe a " + quotedLog + "\\20240102-030405.zip " + quotedLog + " -p%QUORVANE_ZIP_PASSWORD%\r\n"),
            std::string::npos)
      << stop;
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0].environment, (BatchEnvironment{{"QUORVANE_ZIP_PASSWORD", "p a\"s&s%x"}}));
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"bplogIsRunning", 80), u"0");
  EXPECT_TRUE(page_.m_stopModemSize);
  // Taskkill comes from the ticked core-dump box and is the only program STOP runs outside the
  // batch.
  EXPECT_EQ(desktop_.runs, (std::vector<std::pair<std::string, bool>>{{"Taskkill /F /IM Orsolettest.exe", true}}));
  EXPECT_EQ(ini_.ReadNumber(u"logDialogConfig", u"isStart", 80), 0);
  EXPECT_FALSE(view_.IsEnabled(ids::kStop));
}

TEST_F(OsCaptureTest, WwanStartsDirectlyAndAFailedRedirectionStepLeavesThePageUsable) {
  Tick({ids::kWwan});
  page_.OnStart();
  // The netsh trace is run by the page itself and not through the batch, which is launched as
  // well.
  ASSERT_EQ(desktop_.runs.size(), 1u);
  EXPECT_EQ(desktop_.runs[0].first, platform::text::Utf16ToUtf8(u"netsh trace start wwan_dbg capture=yes report=yes "
                                                               u"persist=yes tracefile=" + OsFolder() +
                                                               u"\\Nettrace_wwan.etl"));
  EXPECT_EQ(launched_.size(), 1u);

  // Switched off but not back on: the batch is not run, and START is given back.
  page_.OnTimer(ids::kTimerEnableStop);
  // Makes START available again without a STOP, so that the same page can go through OnStart a
  // second time.
  page_.RestoreStart();
  redirectionBack_ = false;
  launched_.clear();
  page_.OnStart();
  EXPECT_TRUE(launched_.empty());
  EXPECT_TRUE(Idle());

  // Cannot be switched off (a 32-bit system): the WWAN trace is skipped, the batch runs.
  redirectionOff_ = false;
  desktop_.runs.clear();
  // redirectionBack_ is still false, but nothing was switched off, so nothing has to be switched
  // back and the start goes on.
  page_.OnStart();
  EXPECT_TRUE(desktop_.runs.empty());
  EXPECT_EQ(launched_.size(), 1u);
}

TEST_F(OsCaptureTest, WwanStopThreadRunsNetshOnlyWithTheRedirectionOff) {
  steps_.StartWwanStopThread(page_);
  // The thread writes to desktop_.runs, so it must have ended before the list is read or cleared.
  steps_.JoinWwanStopThread();
  EXPECT_EQ(desktop_.runs, (std::vector<std::pair<std::string, bool>>{{"netsh trace stop", true}}));
  redirectionOff_ = false;
  desktop_.runs.clear();
  steps_.StartWwanStopThread(page_);
  steps_.JoinWwanStopThread();
  EXPECT_TRUE(desktop_.runs.empty());
}

// Two failures, a launch that is refused and a batch file that cannot be written, give the same
// message and leave the page idle.
TEST_F(OsCaptureTest, ABatchThatCannotBeMadeOrStartedIsReported) {
  Tick({ids::kDriver});
  batchStarts_ = false;
  page_.OnStart();
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].text, u"Start logging failed!");
  EXPECT_TRUE(Idle());
  // A start that failed must not be noted in the ini as a running collection.
  EXPECT_EQ(ini_.ReadNumber(u"logDialogConfig", u"isStart", 80), 0);

  // The start batch cannot be created where a folder of its name stands.
  batchStarts_ = true;
  desktop_.messages.clear();
  // The first attempt did write the file, and a folder cannot be created while it stands there.
  fs::remove(folder_ / "OSLogStart.bat");
  fs::create_directory(folder_ / "OSLogStart.bat");
  page_.OnStart();
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].text, u"Start logging failed!");
  // The one entry is the refused launch from above, as launched_ was not cleared: the second
  // attempt ended before any launch.
  EXPECT_TRUE(launched_.size() == 1u && Idle());
}

}  // namespace
}  // namespace quorvane
