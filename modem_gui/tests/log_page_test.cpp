// The log page's logic over a window, desktop and capture steps of the tests, with tool.ini and
// the button history as real files in a folder of the test.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "fakes.h"
#include "modem_gui/src/dialogs/message_text.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/log/page_functions.h"
#include "modem_gui/src/shell/main_window.h"
#include "modem_gui/src/shell/shown_path.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"
#include "testing/stand_in_root.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
namespace ids = log_page;
using testing::FakeDesktop;
using testing::FakeSteps;
using testing::FakeView;

// Widens byte by byte, which is right for ASCII only. Text with other characters goes through
// Utf8ToUtf16 instead.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Fixture with a page over fake window, desktop and steps. The fakes record timers and steps
// without carrying them out, so tests fire timers by hand and make the folders that STOP looks
// for.
class LogPageTest : public ::testing::Test {
 protected:
  LogPageTest()
      : folder_(root_.path()),
        ini_(Wide(folder_.string()) + u"\\tool.ini"),
        history_(folder_ / "btnHistoryLog.txt", [] { return std::chrono::system_clock::from_time_t(0); }),
        page_(view_, desktop_, ini_, history_, steps_, Settings()) {
    // START refuses a folder that is not there, so the usual target is made first.
    fs::create_directories(folder_ / "out");
    EXPECT_TRUE(ini_.WriteDefaults());
    // Has to follow WriteDefaults, which sets logPath to c:\logs.
    EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"logPath", Wide((folder_ / "out").string())));
    // The fixed time gives the collection folder its name, 20240102-030405.
    desktop_.now = testing::CollectionStart();
  }
  LogPageSettings Settings() {
    // Creates an empty file so that the program's path exists. This runs in the constructor's
    // initialiser list, so folder_ must already be set.
    std::ofstream(folder_ / "USBPcapCMD.exe") << "";
    LogPageSettings settings;
    settings.defaultLogRoot = Wide((folder_ / "logs").string());
    settings.usbPcapProgram = Wide((folder_ / "USBPcapCMD.exe").string());
    return settings;
  }
  // Reads the whole file afresh at each call; a file that is not there gives an empty text.
  std::string History() {
    std::ifstream file(folder_ / "btnHistoryLog.txt");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  void Tick(const std::vector<int>& ticked) { testing::TickOnly(view_, ticked); }
  bool Idle() const { return testing::PageIdle(view_, page_); }

  // The order of these members matters: folder_ comes from root_, tool.ini and the history lie in
  // folder_, and page_ is last because it is built from the others.
  korvo::testing::ScopedTempRoot root_;
  fs::path folder_;
  ToolIni ini_;
  ButtonHistory history_;
  FakeView view_;
  FakeDesktop desktop_;
  FakeSteps steps_;
  LogPage page_;
};

// One refused START: the ticked boxes, the target folder and the messages expected, in their
// order.
struct RefusalCase {
  const char* name;
  std::vector<int> ticked;
  std::string folder;  // relative to the test folder; "" keeps the existing "out"
  std::vector<std::u16string> messages;
};

TEST_F(LogPageTest, StartRefusalsLeaveThePageIdle) {
  // The three odd characters belong to the text the page shows and are compared as they stand.
  const std::u16string invalid = u"Path is invalid\u00EF\u00BC\u0152Please choose again .";
  const std::u16string chinese = u"Path contains Chinese,please choose other path .";
  // Core dump alone does not count as a log type. The two path checks are independent: a folder
  // that is both missing and non-ASCII gets both messages, the invalid path first.
  const RefusalCase cases[] = {
      {"no log ticked", {}, "", {u"Please select one log type at least. "}},
      {"core dump alone", {ids::kCoredumpLog}, "", {u"Please select one log type at least. "}},
      {"missing folder", {ids::kDriver}, "missing", {invalid}},
      {"character above 128", {ids::kDriver}, "d\xC3\xA9j\xC3\xA0", {chinese}},
      {"both", {ids::kDriver}, "missing-\xC3\xA9", {invalid, chinese}},
  };
  page_.OnInitDialog();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_.messages.clear();
    steps_.calls.clear();
    std::string narrow = (folder_ / (c.folder.empty() ? "out" : c.folder)).string();
    // True only for the name beginning with "d", so that this folder exists and is refused for its
    // characters alone. The two "missing" folders stay missing.
    if (c.folder.rfind("d", 0) == 0) fs::create_directories(narrow);
    view_.SetText(ids::kLogPath, platform::text::Utf8ToUtf16(narrow));
    Tick(c.ticked);
    page_.OnStart();
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(desktop_.messages.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(desktop_.messages[i].text, c.messages[i]);
    // A refused path is replaced in the field by a single blank; a missing log type leaves the
    // path alone.
    if (c.messages.back() != u"Please select one log type at least. ") {
      EXPECT_EQ(view_.GetText(ids::kLogPath), u" ");
    }
    EXPECT_TRUE(steps_.calls.empty());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(ini_.ReadNumber(u"logDialogConfig", u"isStart", 80), 0);
  }
}

TEST_F(LogPageTest, StartRunsTheStepsInOrderAndStopFollows) {
  page_.OnInitDialog();
  // Ticked in another order than the steps run in: the order expected below is the page's own.
  Tick({ids::kUsbPcap, ids::kBpLog, ids::kCoredumpLog, ids::kWwan});
  steps_.calls.clear();
  page_.OnStart();
  // The page joins the dated folder with a backslash even to a path with forward slashes, so the
  // text is mixed and is not a native path as it stands.
  const std::string logFolder = (folder_ / "out").string() + "\\20240102-030405";
  EXPECT_EQ(steps_.calls, (std::vector<std::string>{"CheckModemService", "StartCoreDumpMonitor " + logFolder,
                                                    "StartBackgroundTrace " + logFolder, "WriteAndRunStartBatch"}));
  // START keeps the folder in tool.ini, where STOP finds it again, and marks the collection as
  // running with isStart.
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"filePath", 261), Wide(logFolder));
  EXPECT_EQ(ini_.ReadNumber(u"logDialogConfig", u"isStart", 80), 1);
  EXPECT_TRUE(view_.IsShown(ids::kProgress));
  EXPECT_TRUE(view_.IsShown(ids::kInProgress));
  EXPECT_FALSE(view_.IsEnabled(ids::kStart));
  // The whole map is compared, so an additional timer would fail too. 69 is the one that enables
  // STOP.
  EXPECT_EQ(desktop_.timers, (std::map<int, unsigned>{{66, 60}, {68, 1000}, {69, 4000}}));
  // STOP waits for the 4 s timer.
  EXPECT_FALSE(view_.IsEnabled(ids::kStop));
  page_.OnTimer(ids::kTimerEnableStop);
  EXPECT_TRUE(view_.IsEnabled(ids::kStop));
  EXPECT_EQ(desktop_.timers.count(69), 0u);
  // A second START while busy only leaves a line in the history.
  steps_.calls.clear();
  page_.OnStart();
  EXPECT_TRUE(steps_.calls.empty());
  EXPECT_NE(History().find("oslogStartBtnIsRunning true  \n"), std::string::npos);

  // Cutting at the first backslash leaves the native "out" path, under which the dated folder is
  // made. The faked steps create no folders, and STOP does nothing without them.
  fs::create_directories(logFolder.substr(0, logFolder.find('\\')) + "/20240102-030405");
  // STOP also needs the operating-system log folder, whose path it takes from OSFilePath; the test
  // writes it and creates the folder.
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"OSFilePath", Wide(logFolder + "\\OSLog")));
  fs::create_directories((folder_ / "out" / "20240102-030405" / "OSLog"));
  page_.OnStop();
  EXPECT_EQ(steps_.calls, (std::vector<std::string>{"WriteAndRunStopBatch"}));
  // After STOP the page holds the folder in quotes, unlike the plain text that START stored and
  // passed to the steps.
  EXPECT_EQ(page_.m_logFolder, u"\"" + Wide(logFolder) + u"\"");
  // tool.ini says stopped at once, while the page shows the stopping state until kTimerStopDone
  // fires.
  EXPECT_EQ(ini_.ReadNumber(u"logDialogConfig", u"isStart", 80), 0);
  EXPECT_TRUE(view_.IsShown(ids::kStopping));
  EXPECT_FALSE(view_.IsShown(ids::kProgress));
  page_.OnTimer(ids::kTimerStopDone);
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(view_.IsShown(ids::kStopping));
}

TEST_F(LogPageTest, ALongFolderIsReadBackWholeSoStopFindsIt) {
  // 150 characters in one name make the path much longer than the short settings, which are read
  // with 80; a path cut on reading would name no folder, and STOP would refuse.
  const fs::path deep = folder_ / std::string(150, 'x');
  fs::create_directories(deep / "20240102-030405");
  page_.OnInitDialog();
  view_.SetText(ids::kLogPath, Wide(deep.string()));
  Tick({ids::kDriver});
  page_.OnStart();
  page_.OnTimer(ids::kTimerEnableStop);
  steps_.calls.clear();
  // The ticked driver counts as an operating-system item, which would make STOP ask for the OSLog
  // folder too. Clearing the flag leaves just the log folder to be found.
  page_.m_anyOsItem = false;
  page_.OnStop();
  EXPECT_EQ(steps_.calls, (std::vector<std::string>{"WriteAndRunStopBatch"}));
  // The same length has to survive the way from the field to tool.ini and back.
  page_.SaveOptions();
  page_.LoadOptions();
  EXPECT_EQ(view_.GetText(ids::kLogPath), Wide(deep.string()));
}

TEST_F(LogPageTest, TheFolderSizeTimerWritesTheHistoryOnlyWhenTheFolderChanges) {
  fs::create_directories(folder_ / "os");
  std::ofstream(folder_ / "os" / "a.etl") << std::string(2048, 'a');
  // The folder is held in quotes, as the page keeps it, so the size timer has to cope with them.
  page_.m_osLogFolder = u"\"" + Wide((folder_ / "os").string()) + u"\"";
  page_.m_stopOsSize = false;
  const int before = history_.count();
  page_.OnTimer(ids::kTimerOsSize);
  // 2048 bytes are exactly 2 KB.
  EXPECT_EQ(view_.GetText(ids::kOsSize), u"2KB\n");
  const int afterFirst = history_.count();
  EXPECT_EQ(afterFirst - before, 3);  // ".", ".." and the file
  page_.OnTimer(ids::kTimerOsSize);
  // A second tick over an unchanged folder writes nothing.
  EXPECT_EQ(history_.count(), afterFirst);
  std::ofstream(folder_ / "os" / "b.etl") << "b";
  page_.OnTimer(ids::kTimerOsSize);
  // A change lists the whole folder again, not just the new file: ".", "..", a.etl and b.etl.
  EXPECT_EQ(history_.count(), afterFirst + 4);
  page_.m_stopOsSize = true;
  // The timer is set first so that its absence afterwards proves that the tick ended it.
  desktop_.SetTimer(ids::kTimerOsSize, 1000);
  page_.OnTimer(ids::kTimerOsSize);
  EXPECT_EQ(desktop_.timers.count(ids::kTimerOsSize), 0u);
}

TEST_F(LogPageTest, ClosingWhileCollectingAsksAndNoKeepsTheWindow) {
  MainWindow window(desktop_, ini_, page_);
  window.OnInitDialog();
  view_.SetChecked(ids::kDriver, true);
  // Closing goes by isStart in tool.ini, so writing it is enough to stand for a running collection
  // without a START.
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"isStart", u"1"));
  desktop_.answers = {kIdNo};
  // False keeps the window open.
  EXPECT_FALSE(window.OnClose());
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].text, u"Do you wan to stop trace ?");
  EXPECT_EQ(desktop_.captions[0], u"Quorvane");
  EXPECT_EQ(ini_.ReadNumber(u"logDialogConfig", u"Driver", 80), 1);  // the options were saved
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"isStart", u"0"));
  EXPECT_TRUE(window.OnClose());
}

// STOP needs the collection's folders: with one gone it does nothing and says which, and the page
// goes on collecting.
TEST_F(LogPageTest, StopWithItsFolderGoneSaysWhyAndTheCollectionGoesOn) {
  page_.OnInitDialog();
  Tick({ids::kDriver});
  page_.OnStart();
  page_.OnTimer(ids::kTimerEnableStop);
  const std::u16string logFolder = Wide((folder_ / "out").string()) + u"\\20240102-030405";
  const std::u16string osFolder = logFolder + u"\\OSLog";
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"OSFilePath", osFolder));
  // The order matters: the first case runs with both folders gone, then the second creates the log
  // folder and leaves OSLog missing.
  struct Case {
    bool logFolderThere;
    std::u16string told;
  } cases[] = {
      {false, u"its log folder " + ShownPath(logFolder)},
      {true, u"its OS log folder " + ShownPath(osFolder)},  // the page wrote operating-system items
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logFolderThere);
    // The log folder mixes separators, so it is turned into a native path before it is created.
    if (c.logFolderThere) fs::create_directories(platform::fs::ToNativePath(logFolder));
    steps_.calls.clear();
    desktop_.messages.clear();
    // OnStop returns true here as well, so the return value does not tell that the collection was
    // stopped.
    EXPECT_TRUE(page_.OnStop());
    EXPECT_TRUE(steps_.calls.empty());
    EXPECT_EQ(desktop_.texts(), std::vector<std::u16string>{u"STOP cannot stop the collection: " + c.told +
                                                            u" is gone. Put the folder back and press STOP again, "
                                                            u"or close Quorvane, which ends the collection's programs."});
    // Nothing has changed, so STOP can be pressed again once the folder is back.
    EXPECT_EQ(ini_.ReadNumber(u"logDialogConfig", u"isStart", 80), 1);
    EXPECT_TRUE(view_.IsEnabled(ids::kStop));
    EXPECT_FALSE(view_.IsEnabled(ids::kStart));
  }
}

// One way of closing while a collection runs, with what tool.ini and the user are told afterwards.
struct ExitCase {
  const char* name;
  bool traceRunning;                   // the page's modem trace still runs
  std::vector<std::u16string> notEnded;  // what the desktop could not end
  const char16_t* isStart;             // in tool.ini afterwards
  std::vector<std::u16string> told;
};

// GoogleTest finds this by the namespace of ExitCase and uses it to show a case by name; otherwise
// it would print the bytes of the object.
void PrintTo(const ExitCase& test, std::ostream* out) { *out << test.name; }

class ExitFlowTest : public LogPageTest, public ::testing::WithParamInterface<ExitCase> {};

// Closing ends what the tool started and still runs: the modem trace is told by its mark first;
// tool.ini says a collection runs only while something of it could not be ended, which is told.
TEST_P(ExitFlowTest, EndsWhatStillRunsAndToolIniSaysWhetherACollectionRuns) {
  const ExitCase& test = GetParam();
  MainWindow window(desktop_, ini_, page_);
  window.OnInitDialog();
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"isStart", u"1"));
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"bplogIsRunning", u"1"));
  // The page takes its modem trace as running while this flag is false.
  page_.m_stopModemSize = !test.traceRunning;
  desktop_.notEnded = test.notEnded;
  desktop_.messages.clear();
  desktop_.answers = {kIdYes};  // stop the trace: its folder is not there, so STOP does nothing
  EXPECT_TRUE(window.OnClose());
  // The desktop is asked once to end the programs, even though STOP did nothing.
  EXPECT_EQ(desktop_.endings, 1);
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"isStart", 80), test.isStart);
  // The mark is cleared only for a trace of this page; otherwise the 1 written above stays.
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"bplogIsRunning", 80), test.traceRunning ? u"0" : u"1");
  std::vector<std::u16string> told = desktop_.texts();
  // Guards the two indexes and the range that starts at the third message.
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told[0], u"Do you wan to stop trace ?");
  // Compares the beginning only, as the path that follows differs from run to run.
  EXPECT_EQ(told[1].rfind(u"STOP cannot stop the collection: its log folder ", 0), 0u);
  EXPECT_EQ(std::vector<std::u16string>(told.begin() + 2, told.end()), test.told);
}

// There is no name generator, so the cases are numbered 0 to 2 in the test names. isStart stays 1
// just in SomeLeft, where two programs could not be ended; one message names both.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExitFlowTest,
    ::testing::Values(
        ExitCase{"AllEnded", true, {}, u"0", {}},
        // A mark this page did not set is not its to clear.
        ExitCase{"NoTraceOfThePage", false, {}, u"0", {}},
        ExitCase{"SomeLeft", true, {u"Quorvanecmd.exe (process 41)", u"a program started by OSLogStart.bat (process 42)"},
                 u"1",
                 {u"Quorvane could not stop these programs it started; they still run: Quorvanecmd.exe (process 41), "
                  u"a program started by OSLogStart.bat (process 42)."}}));

// Messages show a path in Windows form whatever form it came in, unquoted, and with no blank a
// message box could break it at.
TEST(ShownPathText, IsTheWindowsFormWithoutQuotesOrBreakableBlanks) {
  // Blanks become no-break spaces (U+00A0), forward slashes become backslashes, and quotes go
  // wherever they stand, even in the middle, as in a quoted folder with a name added after it. A
  // pair of quotes alone gives an empty text.
  const struct {
    std::u16string text;
    std::u16string shown;
  } cases[] = {
      {u"c:\\Program Files\\logs", u"c:\\Program\u00A0Files\\logs"},
      {u"\"c:/logs/a b\"\\x", u"c:\\logs\\a\u00A0b\\x"},
      {u"/tmp/out\\20240102-030405", u"\\tmp\\out\\20240102-030405"},
      {u"\"\"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownPath(c.text), c.shown) << platform::text::Utf16ToUtf8(c.text);
}

// CHOOSE PATH opens the picker at the field's folder and puts the folder chosen into the field;
// a picker closed without a choice leaves the field as it was.
TEST_F(LogPageTest, ChoosePathOpensThePickerAtTheFieldsFolderAndTakesItsChoice) {
  page_.OnInitDialog();
  view_.SetText(ids::kLogPath, u"c:\\logs");
  desktop_.picked = u"c:\\Program Files\\logs";
  page_.OnChoosePath();
  // An empty choice stands for a picker closed without one.
  desktop_.picked.reset();
  page_.OnChoosePath();
  // The second picker opening at the folder chosen first shows that the field had taken it.
  EXPECT_EQ(desktop_.pickedFrom, (std::vector<std::u16string>{u"c:\\logs", u"c:\\Program Files\\logs"}));
  EXPECT_EQ(view_.GetText(ids::kLogPath), u"c:\\Program Files\\logs");
  EXPECT_NE(History().find("LOG CHOICE PATH Button  \n"), std::string::npos);
}

// Help opens the help file; one that is not there, or has no viewer, is told with the file and why.
TEST_F(LogPageTest, HelpThatCannotBeOpenedIsTold) {
  MainWindow window(desktop_, ini_, page_);
  window.OnHelp();
  EXPECT_EQ(desktop_.opened, std::vector<std::u16string>{u".\\help\\mm.chm"});
  EXPECT_TRUE(desktop_.messages.empty());
  // The Windows error codes for a missing file and for a file type without a program. The message
  // gives the system's text and then the number.
  const struct {
    DWORD error;
    const char16_t* reason;
  } cases[] = {
      {2, u"The system cannot find the file specified. (error 2)"},
      {1155, u"No application is associated with the specified file for this operation. (error 1155)"},
  };
  for (const auto& c : cases) {
    desktop_.messages.clear();
    desktop_.openError = c.error;
    window.OnHelp();
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].text, u"The help file " + ShownPath(u".\\help\\mm.chm") + u" cannot be opened: " + c.reason);
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::kInformation);
    // Captions are not cleared between the cases, so the last one is checked.
    EXPECT_EQ(desktop_.captions.back(), u"Quorvane");
  }
}

// A message box's rows: cut at blanks only, never inside a word; a word wider than the box takes
// a row of its own, whole.
TEST(MessageText, WrapsAtBlanksOnlyAndKeepsEveryWordWhole) {
  // Every character counts as 1, so the widths below are numbers of characters.
  const MeasureText letters = [](const std::u16string& text) { return static_cast<int>(text.size()); };
  // In the second case "one two" takes 7 of 9, and adding " three" would make 13; "three four"
  // would be 10, so each gets its own row. In the third the path is 18 wide in a box of 12 and
  // still stays whole, as the no-break space is not a place to cut.
  const struct {
    std::u16string text;
    int width;
    std::vector<std::u16string> rows;
  } cases[] = {
      {u"short", 10, {u"short"}},
      {u"one two three four", 9, {u"one two", u"three", u"four"}},
      {u"Could not write \\tmp\\a\u00A0b\\tool.ini: denied", 12,
       {u"Could not", u"write", u"\\tmp\\a\u00A0b\\tool.ini:", u"denied"}},  // the path whole, wider than the box
      {u"Please visit   x  to y", 40, {u"Please visit   x  to y"}},            // blanks inside a row kept
      {u"Please visit   xxxxxxxx", 14, {u"Please visit", u"xxxxxxxx"}},         // blanks at a cut dropped
      {u"a\r\nb c\nd", 3, {u"a", u"b c", u"d"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapAtBlanks(c.text, c.width, letters), c.rows) << platform::text::Utf16ToUtf8(c.text);
  }
  // Line ends part words as blanks do: the widest is "efghij" with 6.
  EXPECT_EQ(WidestWord(u"a bcd\nefghij k", letters), 6);
}

TEST(PageFunctions, SizeTextsAndFolderCreationOrder) {
  // Whole KB are cut, not rounded: 1048575 bytes are one short of 1024 KB and show 1023. From
  // 1048576 on the text is in MB with one decimal.
  EXPECT_EQ(SizeText(1048575), u"1023KB\n");
  EXPECT_EQ(SizeText(1048576), u"1.0MB\n");
  EXPECT_EQ(SizeText(1023), u"0KB\n");
  // 5 * 2^29 is 2684354560, more than a signed 32-bit number holds, so the size has to be unsigned
  // or wider. There is no step to GB.
  EXPECT_EQ(SizeText(5u << 29), u"2560.0MB\n");
  std::vector<std::u16string> created;
  // The quotes around the first part end in the middle of the path; they are dropped, and each
  // level is passed on from the top down, ending in a backslash.
  MakeFolderPath(QuotePath(u"C:\\logs\\x") + u"\\ModemLog\\", [&](const std::u16string& level) { created.push_back(level); });
  // The drive itself is tried first and fails harmlessly, as it exists.
  EXPECT_EQ(created, (std::vector<std::u16string>{u"C:\\", u"C:\\logs\\", u"C:\\logs\\x\\", u"C:\\logs\\x\\ModemLog\\"}));
  created.clear();
  // The drive's three characters and kMaxPath letters exceed the limit, so not even the first
  // level is tried.
  MakeFolderPath(u"C:\\" + std::u16string(kMaxPath, u'a'), [&](const std::u16string& level) { created.push_back(level); });
  EXPECT_TRUE(created.empty());
  // The closing quote and the trailing backslash do not count as a component.
  EXPECT_EQ(LastPathComponent(u"\"C:\\logs\\20240102-030405\\\""), u"20240102-030405");
  // U+0142 keeps its low byte 0x42. The literal is split because the escape would otherwise take
  // the "b" as another hex digit.
  EXPECT_EQ(NarrowLowByte(u"a\u0142b"), std::string("a\x42" "b"));
}

// A tool.ini that does not exist yet counts as another version. The version text is compared with
// kVersionText, and the defaults write that text.
TEST(ToolIniFile, DefaultsAtFirstStartAndARewriteForAnotherVersion) {
  korvo::testing::ScopedTempRoot root;
  const ToolIni ini(Wide(root.path().string()) + u"\\tool.ini");
  EXPECT_FALSE(ini.IsCurrentVersion());
  EXPECT_TRUE(ini.WriteDefaults());
  EXPECT_EQ(ini.Read(u"logDialogConfig", u"logPath", 261), u"c:\\logs");
  EXPECT_EQ(ini.Read(u"logDialogConfig", u"oCamPath", 261), u"C:\\Program Files (x86)\\oCam\\oCam.exe");
  EXPECT_EQ(ini.Read(u"configFile", u"version", 80), kVersionText);
  EXPECT_TRUE(ini.IsCurrentVersion());
  EXPECT_TRUE(ini.Write(u"configFile", u"version", u"Quorvane for Windows* OS V1.6"));
  EXPECT_FALSE(ini.IsCurrentVersion());
}

// A tool.ini of this version keeps the user's settings; one written by another version text is
// rewritten whole when the window opens.
TEST_F(LogPageTest, OpeningTheWindowRewritesAToolIniOfAnotherVersion) {
  MainWindow window(desktop_, ini_, page_);
  // The fixture has already written the defaults, so the file carries the current version and the
  // first opening has to keep these two values.
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"logPath", u"d:\\mine"));
  EXPECT_TRUE(ini_.Write(u"devToolsDialog", u"atConfig", u"at+custom"));
  window.OnInitDialog();
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"logPath", 261), u"d:\\mine");
  EXPECT_TRUE(ini_.Write(u"configFile", u"version", u"Quorvane for Windows* OS V1.6"));
  window.OnInitDialog();
  EXPECT_EQ(ini_.Read(u"logDialogConfig", u"logPath", 261), u"c:\\logs");
  // The fallback "unset" tells a missing key from an empty one: the rewrite leaves atConfig there,
  // with no value.
  EXPECT_EQ(ini_.Read(u"devToolsDialog", u"atConfig", 261, u"unset"), u"");
  EXPECT_EQ(ini_.Read(u"configFile", u"version", 80), kVersionText);
}

TEST(ButtonHistoryFile, CountsAnExistingFileAndStartsAgainAfterAThousand) {
  korvo::testing::ScopedTempRoot root;
  const fs::path file = root.path() / "btnHistoryLog.txt";
  {
    std::ofstream existing(file);
    for (int i = 0; i < 10; ++i) existing << "line\n";
  }
  const auto clock = [] { return std::chrono::system_clock::from_time_t(0); };
  ButtonHistory history(file, clock);
  EXPECT_EQ(history.count(), 10);
  // Fills up to the limit, which is itself still allowed. The next entry starts the file again and
  // counts as 1.
  for (int i = history.count(); i < kHistoryEntryLimit; ++i) history.WriteLine("LOG START Button  \n");
  EXPECT_EQ(history.count(), kHistoryEntryLimit);
  history.WriteLine("LOG STOP Button  \n");
  EXPECT_EQ(history.count(), 1);
  std::ifstream written(file);
  const std::string text(std::istreambuf_iterator<char>(written), {});
  std::tm local{};
  // The clock given to the history stands at time zero, and the stamp is formed from the same
  // moment in local time, so the test holds in any time zone.
  const std::time_t zero = 0;
  localtime_r(&zero, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // The whole file: the earlier entries are gone, three blanks part the stamp from the text, and a
  // line end is added to the one the text brings.
  EXPECT_EQ(text, std::string(stamp) + "   LOG STOP Button  \n\n");
}

// Ticking the box asks for the modem service each time. If it runs, the box goes off again with
// one message; if not, the tick stays and nothing is said.
TEST_F(LogPageTest, CoredumpBoxIsUntickedWithAMessageOnlyWhileTheModemServiceRuns) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running);
    steps_.serviceRunning = running;
    steps_.calls.clear();
    desktop_.messages.clear();
    view_.SetChecked(ids::kCoredumpLog, true);
    page_.OnBnClickedCoredump();
    EXPECT_EQ(steps_.calls, std::vector<std::string>{"CheckModemService"});
    EXPECT_EQ(view_.IsChecked(ids::kCoredumpLog), !running);
    ASSERT_EQ(desktop_.messages.size(), running ? 1u : 0u);
    if (running) {
      EXPECT_EQ(desktop_.messages[0].text, u"Service is running ,need not use core dump function");
      EXPECT_EQ(desktop_.captions[0], u"Quorvane");
    }
  }
}

}  // namespace
}  // namespace quorvane
