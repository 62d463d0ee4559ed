// The modem side of the log page: the trace settings in the configuration file (checked with
// xmllint and by loading the file with the core library), the background trace and the core-dump
// monitor started with their command lines.
#include <cstdlib>
#include <fstream>

#include "Mendrake/CConfigParser.h"
#include "capture_fixture.h"
#include "modem_gui/src/capture/trace_settings.h"
#include "platform/fs/paths.h"
#include "testing/source_folder.h"

namespace quorvane {
namespace {

using testing::TraceConfigTest;
using testing::Wide;
namespace fs = std::filesystem;
namespace ids = log_page;

// Entry 0 of the log level is DEFAULT: the file gets the built-in command whatever the ini holds,
// and bplogUserEnableTraceLevel becomes false.
TEST_F(TraceConfigTest, DefaultLevelWritesTheDefaultCommandAndTheCoreLibraryLoadsIt) {
  // A command kept from an earlier choice. Saving with DEFAULT must neither use it nor overwrite
  // it, which the last ini check below shows.
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"bplogSendCommand", u"at+kept"));
  view_.SetSelection(ids::kLogLevel, 0);
  view_.SetSelection(ids::kSplitSize, 2);
  page_.m_traceDir = Wide((folder_ / "out").string()) + u"\\ModemLog\\";
  steps_.SyncTraceConfig(page_, true);
  EXPECT_TRUE(desktop_.messages.empty());

  // The file counts in KB: entry 2 of the split sizes is 1024MB, and 1024 * 1024 = 1048576.
  EXPECT_EQ(XPath("string(/Configuration/TraceAppLogSize)"), "1048576");
  EXPECT_EQ(XPath("string(/Configuration/EnableTraceLogSplit)"), "true");
  EXPECT_EQ(XPath("string(/Configuration/TraceLevel)"), "255");
  EXPECT_EQ(XPath("string(/Configuration/EnableTraceLevel)"), "true");
  EXPECT_EQ(XPath("string(/Configuration/EmailTo)"), "support@example.com");
  EXPECT_EQ(Ini(u"bplogUserEnableTraceLevel"), u"false");
  EXPECT_EQ(Ini(u"bplogSendCommand"), u"at+kept");

  CConfigParser store({(korvo::testing::SourceFolder() / "core" / "data").string() + "/", "quorvanewin_tests"});
  // Stops here on failure, since the getters below would tell nothing about a file that did not
  // load.
  ASSERT_TRUE(store.LoadConfig(Wide((folder_ / "config").string()).c_str()));
  EXPECT_EQ(store.GetTraceCommand(), kDefaultTraceCommand);
  EXPECT_EQ(store.GetTraceLevel(), 255);
  // The folder must come back with its backslashes and the closing one, as the page wrote it.
  EXPECT_EQ(store.GetTraceDirValue(), page_.m_traceDir);
}

TEST_F(TraceConfigTest, CustomLevelKeepsThePagesCommandAndReadModeNeverSaves) {
  view_.SetSelection(ids::kLogLevel, 1);
  view_.SetSelection(ids::kSplitSize, 0);
  // Quotes, an ampersand and angle brackets have to be escaped in XML; the checks below expect the
  // same text back from the file and, unescaped, in the ini.
  page_.m_traceCommand = u"at+xsystrace=1,\"a & <b>\"";
  page_.m_traceDir = u"c:\\logs\\x\\ModemLog\\";
  steps_.SyncTraceConfig(page_, true);
  EXPECT_EQ(XPath("string(/Configuration/SetTraceCommand)"), "at+xsystrace=1,\"a & <b>\"");
  // Entry 0 is 256 MB in KB: 256 * 1024 = 262144.
  EXPECT_EQ(XPath("string(/Configuration/TraceAppLogSize)"), "262144");
  EXPECT_EQ(Ini(u"bplogUserEnableTraceLevel"), u"true");
  EXPECT_EQ(Ini(u"bplogSendCommand"), u"at+xsystrace=1,\"a & <b>\"");

  // Read mode takes the ini's choice and the file's values and leaves the file alone.
  const auto written = fs::last_write_time(ConfigFile());
  // Emptied so that the folder checked below can only have come from the file.
  page_.m_traceDir.clear();
  // The view now disagrees with the ini, which says CUSTOM; read mode must move the selection back
  // to 1 and show the button that belongs to it.
  view_.SetSelection(ids::kLogLevel, 0);
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"bplogUserEnableTraceLevel", u"true"));
  steps_.SyncTraceConfig(page_, false);
  EXPECT_EQ(view_.GetSelection(ids::kLogLevel), 1);
  EXPECT_TRUE(view_.IsShown(ids::kConfigXsystrace));
  EXPECT_EQ(page_.m_traceLevel, u"255");
  EXPECT_EQ(page_.m_traceCommand, kDefaultTraceCommand);  // the choice when the call began was DEFAULT
  EXPECT_EQ(page_.m_traceDir, u"c:\\logs\\x\\ModemLog\\");
  EXPECT_EQ(fs::last_write_time(ConfigFile()), written);
}

TEST_F(TraceConfigTest, MissingOrBrokenFilesAreReported) {
  // The stream is a temporary, closed at the end of the statement, so the unfinished XML is on
  // disk before the page loads it.
  std::ofstream(ConfigFile(), std::ios::trunc) << "<Configuration><TraceLevel>";
  steps_.SyncTraceConfig(page_, true);
  fs::remove(ConfigFile());
  steps_.SyncTraceConfig(page_, true);
  // Each failing call gives one message, in call order; the count is asserted first because the
  // lines below index the list.
  ASSERT_EQ(desktop_.messages.size(), 2u);
  EXPECT_EQ(desktop_.messages[0].text, u"load .configConfig.xml  failed");
  EXPECT_EQ(desktop_.messages[1].text, u"Config.xml not exist");
}

// The monitor and the trace share one log folder, passed without quotes; the runs are expected in
// the order of the two calls.
TEST_F(TraceConfigTest, BackgroundTraceAndCoreDumpMonitorStartWithTheirCommandLines) {
  const std::u16string logFolder = Wide((folder_ / "out").string()) + u"\\20240102-030405";
  steps_.StartCoreDumpMonitor(page_, logFolder);
  steps_.StartBackgroundTrace(page_, logFolder);
  const std::string modemLog = "\"" + (folder_ / "out").string() + "\\20240102-030405\"\\ModemLog\\";
  EXPECT_EQ(desktop_.runs, (std::vector<std::pair<std::string, bool>>{{"Orsolettest.exe " + modemLog, true},
                                                                      {".\\Quorvanecmd.exe mstart", true}}));
  // The folder is named in Windows form and needs converting before the test can look for it on
  // disk.
  EXPECT_TRUE(fs::is_directory(platform::fs::ToNativePath(logFolder + u"\\ModemLog")));
  EXPECT_EQ(page_.m_modemLogFolder, Wide(modemLog));
  EXPECT_EQ(XPath("string(/Configuration/TraceDir)"), (folder_ / "out").string() + "\\20240102-030405\\ModemLog\\");
  EXPECT_EQ(Ini(u"bplogIsRunning"), u"1");
  // Starting the trace also starts the measuring of its size: the stop flag is down and the timer
  // is set.
  EXPECT_FALSE(page_.m_stopModemSize);
  EXPECT_EQ(desktop_.timers.count(ids::kTimerModemSize), 1u);
}

TEST_F(TraceConfigTest, ModemProgramsThatCannotStartAreTold) {
  desktop_.programsStart = false;
  const std::u16string logFolder = Wide((folder_ / "out").string()) + u"\\20240102-030405";
  steps_.StartCoreDumpMonitor(page_, logFolder);
  steps_.StartBackgroundTrace(page_, logFolder);
  // With this box ticked, stopping also ends the monitor through Taskkill, the source of the third
  // message.
  view_.SetChecked(ids::kCoredumpLog, true);
  page_.m_logFolder = u"\"" + logFolder + u"\"";
  // A Taskkill that cannot start is only reported; the stop batch is still launched.
  ASSERT_EQ(steps_.WriteAndRunStopBatch(page_), StopBatchResult::kLaunched);
  ASSERT_EQ(desktop_.messages.size(), 3u);
  // Error 2 is the Windows code for a file that was not found.
  EXPECT_EQ(desktop_.messages[0].text, u"Orsolettest.exe could not be started (error 2)");
  EXPECT_EQ(desktop_.messages[1].text, u"Quorvanecmd.exe could not be started (error 2)");
  EXPECT_EQ(desktop_.messages[2].text, u"Taskkill.exe could not be started (error 2)");
}

}  // namespace
}  // namespace quorvane
