// The tools page's core-dump buttons through the real AT tool on the scripted AT modem: the AT
// tool's command lines, the modem's journal of what reached it, and the messages.
#include <gtest/gtest.h>

#include <memory>

#include "channel/tests/modem_process.h"
#include "channel/tests/test_namespace.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "tools_fixture.h"

namespace quorvane::testing {
namespace {

namespace ids = dev_tools;

constexpr unsigned kCom = 5;
// The ? takes both spellings the tool sends, paramopen for offline and Paramopen for online. The
// handle in this reply, 0x2A4C, must come back in the tool's writes: the refusing rules below
// match it, so a tool that lost it would get the catch-all's OK there.
const char* const kRules =
    "match at@cdd:?aramopen* => \\r\\nCDD_SETTINGS_HDL: 0x2A4C)\\r\\n\\r\\nOK\\r\\n\n"
    "match at* => \\r\\nOK\\r\\n\n";
// The core-dump device refused: the settings do not take.
const char* const kRefusingRules =
    "match at@cdd:?aramopen* => \\r\\nCDD_SETTINGS_HDL: 0x2A4C)\\r\\n\\r\\nOK\\r\\n\n"
    "match at@cdd:paramwrite(0x2A4C, COREDUMP_DEVICE* => \\r\\nERROR\\r\\n\n"
    "match at* => \\r\\nOK\\r\\n\n";
// Even the plain at of the -t session gets ERROR, so a press must stop there and no second command
// line may follow.
const char* const kNoOkRules = "match at* => \\r\\nERROR\\r\\n\n";
// What the serial channel library says on the line when it opens a session.
const std::string kOpening = "at@gticom:gti_channel_config[0,9].ch_mode??\rate0\r";

class CoreDumpTest : public ToolsPageTest {
 protected:
  void StartModem(const std::string& rules) {
    // The old modem goes first, as the new one takes the same port number. Its journal is then
    // removed, so what is read back later belongs to the new modem's sessions.
    modem_.reset();
    fs::remove(root_.path() / ("modem" + std::to_string(kCom) + ".journal"));
    modem_ = std::make_unique<kalvex::testing::ModemProcess>(root_.path(), kCom, rules);
    ASSERT_TRUE(modem_->WaitReady());
  }
  // The real AT tool, its command lines recorded.
  void RecordRuns() {
    ToolsHost host = Host();
    // The capture takes its own copy of the original function before the assignment replaces it,
    // so the wrapper calls the real tool and not itself.
    host.runAndWait = [this, run = host.runAndWait](const std::string& commandLine, const std::u16string& folder) {
      commandLines_.push_back(commandLine);
      return run(commandLine, folder);
    };
    page_ = std::make_unique<DevToolsPage>(view_, desktop_, ini_, history_, shared_, mbim_, gpio_, host);
    page_->OnInitDialog();
    page_->Refresh();
  }

  // Declared before the modem, so it is set up earlier and, as members are destroyed in reverse
  // order, outlives it.
  kalvex::testing::FreshIpcNamespace ns_;
  std::unique_ptr<kalvex::testing::ModemProcess> modem_;
  std::vector<std::string> commandLines_;
};

struct ConfigureCase {
  const char* name;
  int port;
  int row;
  const char* rules;
  std::vector<std::string> commandLines;
  std::vector<std::string> wireHolds;  // after the " -t" session
  std::u16string message;
};

TEST_F(CoreDumpTest, ConfigureRunsTheAtToolForTheChosenTypeAndReportsItsOutcome) {
  // The row picks the option of the second run: 0 gives -g, 1 -l, 2 -w and 3 -u. SSIC rows write
  // device 10 and USB rows 4; offline rows write 1 to the YMODEM setting and online rows 0. Row
  // -1, no selection, ends as row 0 does. Ports 0 and 1025 are turned away before the tool runs.
  const ConfigureCase cases[] = {
      {"SSIC OFFLINE", 5, 0, kRules, {"Dobrisk.exe -c5 -t", "Dobrisk.exe -c5 -g"},
       {"at@cdd:paramopen(", "COREDUMP_DEVICE, 10)", "YMODEM_PROTOCOL_ENABLED, 1)"},
       u"ENABLE offline COREDUMP(SSIC) command sent Successful!"},
      {"SSIC ONLINE", 5, 1, kRules, {"Dobrisk.exe -c5 -t", "Dobrisk.exe -c5 -l"},
       {"at@cdd:Paramopen(", "COREDUMP_DEVICE, 10)", "YMODEM_PROTOCOL_ENABLED, 0)"},
       u"ENABLE online COREDUMP(SSIC) command sent Successful!"},
      {"USB OFFLINE", 5, 2, kRules, {"Dobrisk.exe -c5 -t", "Dobrisk.exe -c5 -w"},
       {"at@cdd:paramopen(", "COREDUMP_DEVICE, 4)", "YMODEM_PROTOCOL_ENABLED, 1)"},
       u"ENABLE offline COREDUMP(USB) command sent Successful!"},
      {"USB ONLINE", 5, 3, kRules, {"Dobrisk.exe -c5 -t", "Dobrisk.exe -c5 -u"},
       {"at@cdd:Paramopen(", "COREDUMP_DEVICE, 4)", "YMODEM_PROTOCOL_ENABLED, 0)"},
       u"ENABLE online COREDUMP(USB) command sent Successful!"},
      {"no row: as the first", 5, -1, kRules, {"Dobrisk.exe -c5 -t", "Dobrisk.exe -c5 -g"},
       {"COREDUMP_DEVICE, 10)"}, u"ENABLE offline COREDUMP(SSIC) command sent Successful!"},
      {"the modem refuses the setting", 5, 2, kRefusingRules, {"Dobrisk.exe -c5 -t", "Dobrisk.exe -c5 -w"},
       {"COREDUMP_DEVICE, 4)"}, u"ENABLE offline COREDUMP(USB) command sent Failed!"},
      {"no OK to the test", 5, 0, kNoOkRules, {"Dobrisk.exe -c5 -t"}, {}, u"AT COM PORT OPEN FAILED!"},
      {"no AT port", 0, 0, kRules, {}, {}, u"Please INPUT COM port!"},
      {"AT port above 1024", 1025, 0, kRules, {}, {}, u"Please INPUT COM port!"},
  };
  for (const ConfigureCase& test : cases) {
    SCOPED_TRACE(test.name);
    StartModem(test.rules);
    RecordRuns();
    // Set after the page was built: the page has to take the port from the shared state at the
    // press, not keep one from its start-up.
    shared_.atPort = test.port;
    view_.SetSelection(ids::kCoreDumpType, test.row);
    desktop_.messages.clear();
    commandLines_.clear();
    fs::remove(folder_ / "btnHistoryLog.txt");
    page_->OnConfigure();
    EXPECT_EQ(commandLines_, test.commandLines);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{test.message});
    EXPECT_EQ(History(), std::vector<std::string>{"LOG CONFIGURE Button  "});
    const std::string wire = modem_->Journal();
    // No command line means no session either, so the journal must be empty. Otherwise just its
    // start is compared, since a second run adds its own session behind the -t one.
    if (test.commandLines.empty()) {
      EXPECT_EQ(wire, "");
    } else {
      EXPECT_TRUE(wire.starts_with(kOpening + "at\r")) << wire;
    }
    for (const std::string& text : test.wireHolds) EXPECT_NE(wire.find(text), std::string::npos) << text << "\n" << wire;
  }
}

TEST_F(CoreDumpTest, TriggerAsksThenTestsThePortAndSendsXlog) {
  StartModem(kRules);
  RecordRuns();
  shared_.atPort = 5;
  // Answering No must leave neither a run nor a history line. The question itself is still
  // recorded as a message, which is why the messages are cleared before the second press.
  desktop_.answers = {kIdNo};
  page_->OnTriggerCoreDump();
  EXPECT_TRUE(commandLines_.empty());
  EXPECT_TRUE(History().empty());
  desktop_.messages.clear();
  desktop_.answers = {kIdYes};
  page_->OnTriggerCoreDump();
  EXPECT_EQ(commandLines_, (std::vector<std::string>{"Dobrisk.exe -c5 -t", "Dobrisk.exe -c5 -x"}));
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"Are you sure to trigger coredump?",
                                                     u"AT + XLOG = 4 command sent Successful!"}));
  EXPECT_EQ(History(), std::vector<std::string>{"LOG TRIGGURE CORE DUMP Button  "});
  // Two tool runs make two sessions, so the opening stands twice. The whole journal is compared,
  // which also shows that the press answered No put nothing on the line.
  EXPECT_EQ(modem_->Journal(), kOpening + "at\r" + kOpening + "at+xlog=4\r");
}

TEST_F(CoreDumpTest, AToolThatDoesNotStartIsNotJudgedByAnEarlierLog) {
  // The log of an earlier run says OK; this run never happened.
  std::ofstream(folder_ / "log.txt") << "  < OK\r\n";
  ToolsHost host = Host();
  // The empty result stands for a tool that could not be started. The page must take it as a
  // failure, whatever log.txt says.
  host.runAndWait = [](const std::string&, const std::u16string&) { return std::optional<DWORD>(); };
  page_ = std::make_unique<DevToolsPage>(view_, desktop_, ini_, history_, shared_, mbim_, gpio_, host);
  shared_.atPort = 5;
  page_->OnConfigure();
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"AT COM PORT OPEN FAILED!"});
}

}  // namespace
}  // namespace quorvane::testing
