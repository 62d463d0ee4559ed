// The log page's hidden features through the page's logic: built off (controls hidden, the route
// switch clear), and their code paths with the switch set by the test: the MBIM route on the
// simulated modem with the AT-port probe over ptys, the AT+CCLK text for a fixed clock, the
// TraceView dialog and batch lines.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "capture_fixture.h"
#include "channel/tests/modem_process.h"
#include "channel/tests/test_namespace.h"
#include "modem_gui/src/capture/os_batch_lines.h"
#include "modem_gui/src/log/hidden/hidden_features.h"
#include "modem_gui/src/log/hidden/trace_view.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "platform/process/process.h"
#include "platform/sync/wait.h"
#include "tools_fixture.h"

namespace quorvane::testing {
namespace {

namespace timers = hidden_timers;
using quorvanecmd::testing::kFirmwareService;
using quorvanecmd::testing::kUsbProfileService;
using quorvanecmd::testing::ModemScenario;
using quorvanecmd::testing::UsbProfilePayloadHex;

// The doubled backslashes stay in the rule text as written; only the last \n is a real line end,
// closing the rule. It answers OK to whatever starts with "at".
const char* const kRules = "match at* => \\r\\nOK\\r\\n\n";
// Two commands, each ended by its carriage return: the at@gticom query, then ate0. The journals
// checked below begin with both, ahead of the command under test.
const std::string kOpening = "at@gticom:gti_channel_config[0,9].ch_mode??\rate0\r";

// A serial line nobody answers on: COM<n> of the stand-in root linked to a pty whose far end the
// test holds and never reads.
class SilentPort {
 public:
  // When openpty fails the constructor returns early: both descriptors stay -1, no link is made,
  // and the destructor closes nothing.
  SilentPort(const fs::path& root, unsigned com) {
    char name[128];
    if (openpty(&far_, &near_, name, nullptr, nullptr) != 0) return;
    fs::create_directories(root / "dev");
    fs::create_symlink(name, root / "dev" / ("COM" + std::to_string(com)));
  }
  ~SilentPort() {
    if (far_ >= 0) ::close(far_);
    if (near_ >= 0) ::close(near_);
  }

 private:
  int far_ = -1;
  int near_ = -1;
};

// The view, desktop, tool.ini and history come from the base fixture. Settings() runs while page_
// is still being built, so it may use base members such as folder_ but none declared after page_.
class HiddenFeaturesTest : public ToolsPageTest {
 protected:
  HiddenFeaturesTest() : page_(view_, desktop_, ini_, history_, steps_, Settings()) {}

  LogPageSettings Settings() {
    LogPageSettings settings;
    settings.defaultLogRoot = platform::text::Utf8ToUtf16((folder_ / "logs").string());
    settings.usbPcapProgram = platform::text::Utf8ToUtf16((folder_ / "USBPcapCMD.exe").string());
    return settings;
  }
  // The page started up with its hidden features attached, as the window would attach them.
  void StartPage() {
    // startHidden really starts the program and keeps its process in probe_, so that the test can
    // wait for its end. The command line is recorded even if the start fails, which is reported as
    // false.
    ToolsHost host = Host();
    host.startHidden = [this](const std::string& commandLine, const std::u16string& folder) {
      started_.push_back(commandLine);
      probe_ = platform::process::Start(platform::text::Utf8ToUtf16(commandLine), folder,
                                        platform::process::Show::kHidden);
      return probe_ != nullptr;
    };
    // pdbChoice_ is read at each call, so a test can change the dialog's outcome after StartPage.
    host.choosePdbFiles = [this] { return pdbChoice_; };
    hidden_ = std::make_unique<HiddenFeatures>(page_, mbim_, shared_, host);
    page_.SetHiddenFeatures(hidden_.get());
    // The log path must be an existing folder before the page loads its options, as START refuses
    // a missing one.
    EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"logPath", platform::text::Utf8ToUtf16(folder_.string())));
    page_.OnInitDialog();
    // What start-up itself may have said is dropped, so tests see just the messages of their own
    // actions.
    desktop_.messages.clear();
  }
  // The probe started by timer 72 has ended: its log.txt is complete.
  void WaitForProbe() {
    // A failed ASSERT leaves this helper but not the calling test. The wait is limited to 120000
    // ms, and the reset makes room for the next probe.
    ASSERT_NE(probe_, nullptr);
    ASSERT_EQ(probe_->Wait(120000), WAIT_OBJECT_0);
    probe_.reset();
  }
  // The modem answers on port 5, the number the tests then expect in the port list, the probe's
  // command line and the journal's file name.
  void StartModem(const std::string& rules) {
    modem_ = std::make_unique<kalvex::testing::ModemProcess>(root_.path(), 5, rules);
    ASSERT_TRUE(modem_->WaitReady());
  }

  kalvex::testing::FreshIpcNamespace ns_;
  FakeSteps steps_;
  // Built from steps_, so it has to be declared after it. hidden_ follows because it refers to the
  // page and must be destroyed first.
  LogPage page_;
  std::unique_ptr<HiddenFeatures> hidden_;
  std::unique_ptr<kalvex::testing::ModemProcess> modem_;
  std::unique_ptr<platform::process::Process> probe_;
  std::vector<std::string> started_;
  // Empty stands for a cancelled dialog; a list, for the files chosen with OK.
  std::optional<std::vector<std::u16string>> pdbChoice_;
};

// With the route switch clear, START takes the ordinary way: the background trace starts with the
// page's log folder, no set command reaches the modem and the route's timer is not armed.
TEST_F(HiddenFeaturesTest, StayOffAsBuilt) {
  WriteScenario(ModemScenario());
  StartPage();
  EXPECT_FALSE(page_.m_useMbimRoute);
  EXPECT_FALSE(view_.IsShown(log_page::kTraceView));
  EXPECT_FALSE(view_.IsShown(log_page::kAtCclk));
  TickOnly(view_, {log_page::kBpLog});
  page_.OnStart();
  EXPECT_NE(std::find(steps_.calls.begin(), steps_.calls.end(),
                      "StartBackgroundTrace " + FakeSteps::Narrow(page_.m_logFolder)),
            steps_.calls.end());
  EXPECT_TRUE(SetCommands().empty());
  EXPECT_EQ(desktop_.timers.count(timers::kRouteStart), 0u);
}

// The whole route, one timer after another: START sends the USB profile and the firmware command
// and arms kRouteStart; that tick lists the ports and arms kProbeNext; each kProbeNext starts a
// probe on one port and arms kProbeRead, which either records the port or arms kProbeNext again.
// The test fires the timers by hand instead of waiting them out.
TEST_F(HiddenFeaturesTest, MbimRouteSwitchesTheAcmPortsOnThenProbesThePortsUntilOneAnswers) {
  WriteScenario(ModemScenario());
  // A customised profile in tool.ini: the route sends the default one all the same.
  EXPECT_TRUE(ini_.Write(u"devToolsDialog", u"atConfig", u"at@usbmwtestfw:custom(\"MBIM;2ACM\")"));
  // Port 3 is listed before the modem's port 5, so the first probe has to fail and the search has
  // to go on.
  SilentPort silent(root_.path(), 3);
  StartModem(kRules);
  StartPage();
  page_.m_useMbimRoute = true;
  TickOnly(view_, {log_page::kBpLog});
  page_.OnStart();
  EXPECT_EQ(SetCommands(), (std::vector<std::pair<std::string, std::string>>{
                               {kUsbProfileService, UsbProfilePayloadHex(DesktopEnableAcmText())},
                               {kFirmwareService, "-"}}));
  EXPECT_EQ(pauses_, std::vector<int>{500});
  // A search from the end limited to position 0 can match only at the start of the text, so this
  // says that no step begins with StartBackgroundTrace.
  for (const std::string& call : steps_.calls) EXPECT_EQ(call.rfind("StartBackgroundTrace", 0), std::string::npos);
  // Indexing the map adds a missing timer with the value 0, which fails the comparison. Where a
  // timer must be absent, count() is used, since it adds nothing.
  EXPECT_EQ(desktop_.timers[timers::kRouteStart], 10000u);

  page_.OnTimer(timers::kRouteStart);
  EXPECT_EQ(hidden_->m_comPorts, (std::vector<std::u16string>{u"3", u"5"}));
  EXPECT_EQ(desktop_.timers.count(timers::kRouteStart), 0u);
  EXPECT_EQ(desktop_.timers[timers::kProbeNext], 8000u);

  page_.OnTimer(timers::kProbeNext);  // the silent line first
  EXPECT_EQ(desktop_.timers[timers::kProbeRead], 6000u);
  // The probe must have ended before the read tick, or the page would read an unfinished log.
  WaitForProbe();
  page_.OnTimer(timers::kProbeRead);
  EXPECT_FALSE(hidden_->m_probeFound);
  // No answer on port 3, so the next probe is armed.
  EXPECT_EQ(desktop_.timers.count(timers::kProbeNext), 1u);

  page_.OnTimer(timers::kProbeNext);  // then the modem
  WaitForProbe();
  page_.OnTimer(timers::kProbeRead);
  EXPECT_TRUE(hidden_->m_probeFound);
  EXPECT_EQ(hidden_->m_probePort, u"5");
  // An answer ends the chain: no further probe is armed.
  EXPECT_EQ(desktop_.timers.count(timers::kProbeNext), 0u);
  EXPECT_EQ(started_, (std::vector<std::string>{"Dobrisk.exe -c3 -aat+xgendata", "Dobrisk.exe -c5 -aat+xgendata"}));
  // One opening and one at+xgendata: the probe of port 3 did not reach the modem, and port 5 was
  // probed once.
  EXPECT_EQ(modem_->Journal(), kOpening + "at+xgendata\r");
}

TEST_F(HiddenFeaturesTest, MbimRouteWithoutAModemSaysSoAndGoesNoFurther) {
  // A simulated device with an empty interface list, so the route stops with its message before
  // arming kRouteStart.
  WriteScenario(R"({"interfaces": []})");
  StartPage();
  page_.m_useMbimRoute = true;
  TickOnly(view_, {log_page::kBpLog});
  page_.OnStart();
  EXPECT_NE(std::find(Messages().begin(), Messages().end(), u"No MBIM interface!"), Messages().end());
  EXPECT_EQ(desktop_.timers.count(timers::kRouteStart), 0u);
  // An empty port list ends the probe at its first tick.
  page_.OnTimer(timers::kProbeNext);
  EXPECT_EQ(desktop_.timers.count(timers::kProbeNext), 0u);
}

// The number is the text between "(COM" and the closing bracket; what follows the bracket is
// ignored, and without a bracket pair the result is empty.
TEST(HiddenPortSearch, ComNumberComesFromTheFriendlyName) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"Communications Port (COM7)", u"7"},
      {u"Modem AT Port (COM12) extra", u"12"},
      {u"USB Modem", u""},
      {u"Broken (COM", u""},
  };
  for (const auto& [friendly, number] : cases) EXPECT_EQ(ComNumberOf(friendly), number) << FakeSteps::Narrow(friendly);
  // The search goes by the friendly name, not by the port name: COM2 is left out because "No
  // number" holds none, although its second field names the port.
  const std::vector<SSerInfo> ports = {{u"", u"COM1", u"A (COM1)", false, u"A"},
                                       {u"", u"COM2", u"No number", false, u""},
                                       {u"", u"COM9", u"B (COM9)", false, u"B"}};
  EXPECT_EQ(SearchComPorts(ports), (std::vector<std::u16string>{u"1", u"9"}));
}

struct CclkCase {
  const char* name;
  const char* rules;
  std::u16string message;
};

TEST_F(HiddenFeaturesTest, AtCclkSetsTheModemClockToTheLocalTime) {
  const CclkCase cases[] = {
      {"answered OK", kRules, u"at+cclk command send success!"},
      {"answered ERROR", "match at+cclk* => \\r\\nERROR\\r\\n\nmatch at* => \\r\\nOK\\r\\n\n",
       u"at+cclk command send failed!"},
  };
  StartPage();
  desktop_.now = CollectionStart();
  // Has to be the port StartModem serves.
  shared_.atPort = 5;
  for (const CclkCase& test : cases) {
    SCOPED_TRACE(test.name);
    // StartModem builds the new process before its assignment would drop the old one, so the old
    // modem is ended here first. Its journal goes too, or the text compared below would hold both
    // cases.
    modem_.reset();
    fs::remove(root_.path() / "modem5.journal");
    StartModem(test.rules);
    desktop_.messages.clear();
    hidden_->OnAtCclk();
    // The fixed clock, 2 January 2024 03:04:05, as two-digit year/month/day, then the time and
    // "+0". The same command goes out whatever the answer.
    EXPECT_EQ(modem_->Journal(), kOpening + "at+cclk=\"24/01/02,03:04:05+0\"\r");
    EXPECT_EQ(Messages(), std::vector<std::u16string>{test.message});
    // The flag is cleared after an ERROR as well as after an OK; while it is set, a further click
    // does nothing.
    EXPECT_FALSE(hidden_->m_cclkBusy);
  }
}

TEST_F(HiddenFeaturesTest, AtCclkWithoutALogStaysBusy) {
  StartPage();
  ToolsHost host = Host();
  // An empty result stands for a helper program that gave no exit code. The changed host needs a
  // HiddenFeatures of its own, since hidden_ was built with the ordinary one.
  host.runAndWait = [](const std::string&, const std::u16string&) { return std::optional<DWORD>(); };
  HiddenFeatures hidden(page_, mbim_, shared_, host);
  hidden.OnAtCclk();
  hidden.OnAtCclk();  // still busy: nothing happens
  // One message for two clicks shows that the second returned early.
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Set AT+CCLK Error!"});
  EXPECT_TRUE(hidden.m_cclkBusy);
}

// The dialog looks for symbol files in the traceview folder under the current folder. Each block
// builds a new dialog because the files have changed in between.
TEST_F(HiddenFeaturesTest, TraceViewDialogOffersTheSymbolFilesUpToTen) {
  const fs::path symbols = folder_ / "traceview";
  fs::create_directories(symbols);
  const std::u16string current = platform::text::Utf8ToUtf16(folder_.string());
  FakeView dialogView;
  {
    TraceViewDialog dialog(dialogView, desktop_, current);
    EXPECT_TRUE(dialog.OnInitDialog().empty());
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"NO PDB File Found!"});
  }
  // Each temporary stream creates its file and closes it at once. notes.txt must not be offered,
  // and the names come back sorted, not in the order of creation.
  for (const char* name : {"b.pdb", "a.pdb", "notes.txt"}) std::ofstream(symbols / name) << "x";
  desktop_.messages.clear();
  {
    TraceViewDialog dialog(dialogView, desktop_, current);
    EXPECT_EQ(dialog.OnInitDialog(), (std::vector<std::u16string>{u"a.pdb", u"b.pdb"}));
    EXPECT_EQ(dialogView.GetText(trace_view_dialog::kNote),
              u"This item is special for developer.\r\nThis log will take up a lot of memory ,so we limit the size of 1G!");
    // Boxes follow the sorted names, so the first box plus 1 is b.pdb.
    dialogView.SetChecked(trace_view_dialog::kFirstFileBox + 1, true);
    EXPECT_EQ(dialog.OnOk(), std::vector<std::u16string>{u"b.pdb"});
  }
  // Nine more make eleven .pdb files, one above the limit: the dialog then offers none rather than
  // the first ten.
  for (int i = 0; i < 9; ++i) std::ofstream(symbols / ("s" + std::to_string(i) + ".pdb")) << "x";
  {
    TraceViewDialog dialog(dialogView, desktop_, current);
    EXPECT_TRUE(dialog.OnInitDialog().empty());
    EXPECT_EQ(Messages().back(), u"Pdb files  more than ten ,exceed the maximum limit !");
  }
}

TEST_F(HiddenFeaturesTest, TraceViewOptionAddsItsLinesToTheBatches) {
  StartPage();
  desktop_.now = CollectionStart();
  view_.SetChecked(log_page::kTraceView, true);
  pdbChoice_.reset();  // the dialog cancelled: the box goes off again
  hidden_->OnTraceView();
  EXPECT_FALSE(view_.IsChecked(log_page::kTraceView));
  view_.SetChecked(log_page::kTraceView, true);
  // The percent sign in the second name checks the escaping: a batch file needs %% for a literal
  // one, so 100%.pdb is written as 100%%.pdb.
  pdbChoice_ = std::vector<std::u16string>{u"a.pdb", u"100%.pdb"};
  hidden_->OnTraceView();
  EXPECT_TRUE(view_.IsChecked(log_page::kTraceView));

  // The folder arrives already quoted; the file name is added after the closing quote, which the
  // command line still takes as one path.
  const std::u16string o = u"\"c:\\logs\\x\\OSLog\\y\"";
  const std::u16string start = hidden_->StartBatchLine(o);
  EXPECT_EQ(start,
            u"Traceview\\traceview.exe -start 20240102_030405_traceviewlog -cir 1024 -rt -flag 0xffff -level 5 -f "
            u"\"c:\\logs\\x\\OSLog\\y\"\\traceview.etl -ft 1 -pdb Traceview\\a.pdb -pdb Traceview\\100%%.pdb");
  // The session name, made from the clock at the start, is kept in tool.ini; stopping has to name
  // the same session, even if the clock has moved on.
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"traceviewLog", 80), u"20240102_030405_traceviewlog");
  EXPECT_EQ(hidden_->StopBatchLine(), u"Traceview\\traceview.exe -stop 20240102_030405_traceviewlog");

  // Its places: before the packet capture when starting, after the driver trace when stopping.
  OsStartItems startItems;
  startItems.usbPcap = true;
  const std::vector<std::u16string> startLines = StartBatchLines(startItems, o, u"c:\\tool", start);
  ASSERT_EQ(startLines.size(), 3u);
  EXPECT_EQ(startLines[0], start);
  OsStopItems stopItems;
  stopItems.driver = true;
  const std::u16string stop = hidden_->StopBatchLine();
  const std::vector<std::u16string> stopLines = StopBatchLines(stopItems, o, u"\"c:\\logs\\x\"", stop);
  ASSERT_EQ(stopLines.size(), 3u);
  EXPECT_EQ(stopLines[0], u"tracelog.exe -stop wmbclv");
  EXPECT_EQ(stopLines[1], stop);

  // With the box off both lines are empty.
  view_.SetChecked(log_page::kTraceView, false);
  EXPECT_EQ(hidden_->StartBatchLine(o), u"");
  EXPECT_EQ(hidden_->StopBatchLine(), u"");
}

}  // namespace
}  // namespace quorvane::testing
