// The log page's trace settings handlers over the real capture steps and the real command
// dialog logic: the level and split size choices and the command dialog, each written to
// tool.ini and to ".\config\Config.xml" (read back through the core library's loader); and the
// core-dump box against the modem service.
#include <fstream>
#include <optional>

#include "Mendrake/CConfigParser.h"
#include "capture_fixture.h"
#include "fake_command_dialog.h"
#include "modem_gui/src/capture/trace_settings.h"
#include "testing/source_folder.h"

namespace quorvane {
namespace {

using testing::FakeCommandView;
using testing::TraceConfigTest;
using testing::Wide;
namespace ids = log_page;

constexpr int kDefault = 0;
constexpr int kCustom = 1;

class TraceSettingsHandlersTest : public TraceConfigTest {
 protected:
  void SetUp() override {
    TraceConfigTest::SetUp();
    page_.SetCommandDialog([this](ConfigBPlogComandDialog& dialog) {
      ++dialogsShown_;
      return testing::RunCommandDialog(dialog, dialogView_, typed_);
    });
  }
  // The texts of the button history, one per entry, without their time stamps.
  std::vector<std::string> HistoryTexts() const {
    std::ifstream file(folder_ / "btnHistoryLog.txt");
    std::vector<std::string> texts;
    for (std::string line; std::getline(file, line);) {
      const std::size_t text = line.find("   ");
      if (text != std::string::npos) texts.push_back(line.substr(text + 3));
    }
    return texts;
  }
  // What the command-line modem tool reads from the file: the trace command and the split size.
  std::pair<std::u16string, DWORD> Loaded() const {
    CConfigParser store({(korvo::testing::SourceFolder() / "core" / "data").string() + "/", "quorvanewin_tests"});
    EXPECT_TRUE(store.LoadConfig(Wide((folder_ / "config").string()).c_str()));
    EXPECT_EQ(store.GetTraceLevel(), 255);
    return {store.GetTraceCommand(), store.GetTraceAppLogSizeLimit()};
  }

  FakeCommandView dialogView_;
  std::optional<std::u16string> typed_;  // none: the user presses CANCEL
  int dialogsShown_ = 0;
};

struct LevelCase {
  const char* name;
  int level;
  std::optional<std::u16string> typed;
  bool buttonShownAndEnabled;
  int dialogsShown;
  const char16_t* userLevel;      // bplogUserEnableTraceLevel afterwards
  const char16_t* storedCommand;  // bplogSendCommand afterwards
  const char16_t* fileCommand;    // SetTraceCommand afterwards; null: the default command
};

TEST_F(TraceSettingsHandlersTest, LevelChoiceSetsTheButtonTheIniAndTheFile) {
  const LevelCase cases[] = {
      {"default", kDefault, u"at+unused", false, 0, u"false", u"at+before", nullptr},
      {"custom, saved", kCustom, u"at+xsystrace=1,\"bb_sw=1\"", true, 1, u"true", u"at+xsystrace=1,\"bb_sw=1\"",
       u"at+xsystrace=1,\"bb_sw=1\""},
      // The page's own command goes to both when the dialog is cancelled.
      {"custom, cancelled", kCustom, std::nullopt, true, 1, u"true", u"at+page", u"at+page"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"bplogSendCommand", u"at+before"));
    page_.m_traceCommand = u"at+page";
    typed_ = c.typed;
    dialogsShown_ = 0;
    view_.Show(ids::kConfigXsystrace, !c.buttonShownAndEnabled);
    view_.Enable(ids::kConfigXsystrace, !c.buttonShownAndEnabled);
    view_.SetSelection(ids::kLogLevel, c.level);
    page_.OnCbnSelchangeLogLevel();

    EXPECT_EQ(view_.IsShown(ids::kConfigXsystrace), c.buttonShownAndEnabled);
    EXPECT_EQ(view_.IsEnabled(ids::kConfigXsystrace), c.buttonShownAndEnabled);
    EXPECT_EQ(dialogsShown_, c.dialogsShown);
    EXPECT_EQ(Ini(u"bplogUserEnableTraceLevel"), c.userLevel);
    EXPECT_EQ(Ini(u"bplogSendCommand"), c.storedCommand);
    EXPECT_EQ(Loaded().first, c.fileCommand != nullptr ? c.fileCommand : kDefaultTraceCommand);
    EXPECT_EQ(XPath("string(/Configuration/EnableTraceLevel)"), "true");
    EXPECT_EQ(XPath("string(/Configuration/EnableTraceLogSplit)"), "true");
    EXPECT_TRUE(desktop_.messages.empty());
  }
}

TEST_F(TraceSettingsHandlersTest, SplitSizeChoiceIsWrittenInKilobytes) {
  const std::pair<int, const char*> cases[] = {{0, "262144"}, {1, "524288"}, {2, "1048576"}};
  for (const auto& [index, kilobytes] : cases) {
    SCOPED_TRACE(kilobytes);
    view_.SetSelection(ids::kSplitSize, index);
    page_.OnCbnSelchangeSplitSize();
    EXPECT_EQ(XPath("string(/Configuration/TraceAppLogSize)"), kilobytes);
    EXPECT_EQ(Loaded().second, std::stoul(kilobytes) * 1024u);
  }
}

TEST_F(TraceSettingsHandlersTest, CommandDialogShowsTheStoredCommandAndSaveGoesToPageIniAndFile) {
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"bplogSendCommand", u"at+stored"));
  view_.SetSelection(ids::kLogLevel, kCustom);
  typed_ = u"at+xsystrace=0,\"sig_mon=1\"";
  page_.OnBnClickedConfigXsystrace();

  EXPECT_EQ(dialogView_.limits[command_dialog::kCommand], 1024u);
  EXPECT_EQ(page_.m_traceCommand, *typed_);
  EXPECT_EQ(Ini(u"bplogSendCommand"), *typed_);
  EXPECT_EQ(Loaded().first, *typed_);
  EXPECT_EQ(HistoryTexts(), (std::vector<std::string>{"modemLog Config IMEI Button  ", "GetPrivateProfileString  ",
                                                       "at+stored ", "ConfigBPlogComandDialog  ",
                                                       "at+xsystrace=0,\"sig_mon=1\" ", "OnBnClickedButtonsendcommand  ",
                                                       "at+xsystrace=0,\"sig_mon=1\" "}));
}

TEST_F(TraceSettingsHandlersTest, CancelledDialogStillWritesThePagesSettings) {
  EXPECT_TRUE(ini_.Write(u"logDialogConfig", u"bplogSendCommand", u"at+stored"));
  view_.SetSelection(ids::kLogLevel, kDefault);
  view_.SetSelection(ids::kSplitSize, 1);
  page_.m_traceCommand = u"at+page";
  typed_.reset();
  page_.OnBnClickedConfigXsystrace();
  EXPECT_EQ(page_.m_traceCommand, kDefaultTraceCommand);  // DEFAULT chosen: the file gets the default
  EXPECT_EQ(Loaded(), std::make_pair(std::u16string(kDefaultTraceCommand), DWORD{524288u * 1024u}));
  EXPECT_EQ(HistoryTexts(), (std::vector<std::string>{"modemLog Config IMEI Button  ", "GetPrivateProfileString  ",
                                                       "at+stored "}));
  EXPECT_EQ(Ini(u"bplogSendCommand"), u"at+stored");
}

}  // namespace
}  // namespace quorvane
