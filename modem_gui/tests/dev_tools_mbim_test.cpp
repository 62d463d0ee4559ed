// The tools page's MBIM buttons through the real Tarnwell on the simulated modem: what the modem
// was told (its journal, the USB-profile payload byte for byte), the message, the history and the
// pauses; the switching guard; the caption and the command shown from tool.ini.
#include <gtest/gtest.h>

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/shell/main_window.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "platform/fs/paths.h"
#include "tools_fixture.h"

namespace quorvane::testing {
namespace {

namespace ids = dev_tools;
using quorvanecmd::testing::kFirmwareService;
using quorvanecmd::testing::kUsbProfileService;
using quorvanecmd::testing::ModemScenario;
using quorvanecmd::testing::UsbProfilePayloadHex;

// The desktop's default texts, written out.
const std::string kDisableText =
    "at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_DEFAULT, \"MBIM\",\"\",0x4B56,\"0000\",0x0736,\"0000\")";
// Differs from the text above in its function list: MBIM;3ACM here, MBIM alone there. The other
// arguments are the same.
const std::string kEnableText =
    "at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_DEFAULT, \"MBIM;3ACM\",\"\",0x4B56,\"0000\",0x0736,"
    "\"0000\")";
// A command as the USB-profile dialog generates it, and its ACM-free form.
const std::string kSsic2 =
    "at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_SSIC,\"MBIM;2ACM\",\"\",0x1234,\"0000\",0x5678,\"0000\")";
// Taking ACM out removes ;2ACM from the list and nothing else: the USBPOW_ID_SSIC argument and
// both numbers of the customised command must survive.
const std::string kSsic2WithoutAcm =
    "at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_SSIC,\"MBIM\",\"\",0x1234,\"0000\",0x5678,\"0000\")";

using Commands = std::vector<std::pair<std::string, std::string>>;

struct ButtonCase {
  const char* name;
  void (DevToolsPage::*press)();
  std::string atConfig;
  std::string scenario;  // "" for no modem at all
  std::vector<int> answers;
  // What the modem was told, in order: the service and its payload in hex, or - for the firmware
  // service's entry. Empty when the press must not reach the modem.
  Commands commands;
  std::vector<std::u16string> messages;
  std::vector<std::string> history;
  std::vector<int> pauses;
};

// GoogleTest finds this overload by its name and prints the case's name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const ButtonCase& test, std::ostream* out) { *out << test.name; }

const std::string kMbimEntry = "DEVTOOlS MBIM Button  ";
const std::string kAcmEntry = "DEVTOOlS MBIM + XACM Button  ";
const std::string kResetEntry = "DEVTOOlS RESET MODEM Button  ";

// One modem per test: the library keeps what it learnt of a modem for as long as it stays loaded.
class MbimButtonTest : public ToolsPageTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(MbimButtonTest, TellsTheModemItsPayloadAndReportsWhatHappened) {
  const ButtonCase& test = GetParam();
  WriteScenario(test.scenario);
  // Scenario and tool.ini have to be in place before the first Page() call below, because the page
  // reads the stored command when it starts.
  EXPECT_TRUE(ini_.Write(u"devToolsDialog", u"atConfig", platform::text::Utf8ToUtf16(test.atConfig)));
  desktop_.answers.assign(test.answers.begin(), test.answers.end());
  (Page().*test.press)();
  EXPECT_EQ(SetCommands(), test.commands);
  EXPECT_EQ(Messages(), test.messages);
  EXPECT_EQ(History(), test.history);
  EXPECT_EQ(pauses_, test.pauses);
  for (const std::u16string& caption : desktop_.captions) EXPECT_EQ(caption, u"Quorvane");
  // An accepted press holds the switching buttons for ten seconds.
  if (!test.history.empty()) {
    EXPECT_EQ(desktop_.timers, (std::map<int, unsigned>{{ids::kTimerSwitching, 10000}}));
  }
}

// It holds ACM but no MBIM entry, so no ACM-free form can be made of it: the MBIM button must
// report failure with nothing sent and no pause.
const std::string kNoMbimList = "at@usbmwtestfw:usb_profile_Set_nvm_configuration(USBPOW_ID_SSIC,\"2ACM\")";

// A switching press sends the USB profile, pauses 500 ms and then sends the firmware command; the
// modem reset sends just the firmware command, without a pause. The failures show where a press
// stops. A refused profile leaves one command and no pause, and with ACM the history ends at send
// button 2. A refused reboot comes after both commands and the pause, yet still reports Failed.
INSTANTIATE_TEST_SUITE_P(
    Buttons, MbimButtonTest,
    ::testing::Values(
        ButtonCase{"MbimDefault", &DevToolsPage::OnMbim, "", ModemScenario(), {},
                   {{kUsbProfileService, UsbProfilePayloadHex(kDisableText)}, {kFirmwareService, "-"}},
                   {u"Enable MBIM command sent Successful!"}, {kMbimEntry}, {500}},
        ButtonCase{"MbimCustomised", &DevToolsPage::OnMbim, kSsic2, ModemScenario(), {},
                   {{kUsbProfileService, UsbProfilePayloadHex(kSsic2WithoutAcm)}, {kFirmwareService, "-"}},
                   {u"Enable MBIM command sent Successful!"}, {kMbimEntry}, {500}},
        ButtonCase{"MbimAcmDefault", &DevToolsPage::OnMbimAcm, "", ModemScenario(), {},
                   {{kUsbProfileService, UsbProfilePayloadHex(kEnableText)}, {kFirmwareService, "-"}},
                   {u"Enable MBIM+ACM command sent Successful!"},
                   {kAcmEntry, "send button 2", "send button 3", "send button 3 end"}, {500}},
        ButtonCase{"MbimAcmCustomised", &DevToolsPage::OnMbimAcm, kSsic2, ModemScenario(), {},
                   {{kUsbProfileService, UsbProfilePayloadHex(kSsic2)}, {kFirmwareService, "-"}},
                   {u"Enable MBIM+ACM command sent Successful!"},
                   {kAcmEntry, "send button 2", "KORVO_USB_PROFILE_MBIM_Extension in  ", kSsic2, "send button 3",
                    "send button 3 end"},
                   {500}},
        // Neither "MBIM" nor "ACM" in it: sent as it stands.
        ButtonCase{"MbimAcmCustomisedWithoutMbimOrAcm", &DevToolsPage::OnMbimAcm, "at@xyz", ModemScenario(), {},
                   {{kUsbProfileService, UsbProfilePayloadHex("at@xyz")}, {kFirmwareService, "-"}},
                   {u"Enable MBIM+ACM command sent Successful!"},
                   {kAcmEntry, "send button 2", "KORVO_USB_PROFILE_MBIM_Extension in  ", "at@xyz", "send button 3",
                    "send button 3 end"},
                   {500}},
        ButtonCase{"ResetYes", &DevToolsPage::OnResetModem, "", ModemScenario(), {kIdYes}, {{kFirmwareService, "-"}},
                   {u"Are you sure to reset modem?", u"Rest MODEM command sent Successful!"}, {kResetEntry}, {}},
        ButtonCase{"ResetNo", &DevToolsPage::OnResetModem, "", ModemScenario(), {kIdNo}, {},
                   {u"Are you sure to reset modem?"}, {}, {}},
        // Failures: nothing after the step that failed, and the failure said.
        ButtonCase{"MbimProfileRefused", &DevToolsPage::OnMbim, "", ModemScenario(R"({"result": "E_FAIL"})"), {},
                   {{kUsbProfileService, UsbProfilePayloadHex(kDisableText)}}, {u"Enable MBIM command sent Failed!"},
                   {kMbimEntry}, {}},
        ButtonCase{"MbimAcmProfileCompletesWithAFailure", &DevToolsPage::OnMbimAcm, "",
                   ModemScenario(R"({"status": "0x80070032"})"), {},
                   {{kUsbProfileService, UsbProfilePayloadHex(kEnableText)}}, {u"Enable MBIM+ACM command sent Failed!"},
                   {kAcmEntry, "send button 2"}, {}},
        ButtonCase{"MbimRebootRefused", &DevToolsPage::OnMbim, "", ModemScenario("{}", R"({"result": "E_FAIL"})"), {},
                   {{kUsbProfileService, UsbProfilePayloadHex(kDisableText)}, {kFirmwareService, "-"}},
                   {u"Enable MBIM command sent Failed!"}, {kMbimEntry}, {500}},
        ButtonCase{"MbimCustomisedWithAcmButNoMbimList", &DevToolsPage::OnMbim, kNoMbimList, ModemScenario(), {}, {},
                   {u"Enable MBIM command sent Failed!"}, {kMbimEntry}, {}},
        ButtonCase{"MbimNoModem", &DevToolsPage::OnMbim, "", R"({"interfaces": []})", {}, {},
                   {u"Enable MBIM command sent Failed!"}, {kMbimEntry}, {}},
        ButtonCase{"ResetNoModem", &DevToolsPage::OnResetModem, "", R"({"interfaces": []})", {kIdYes}, {},
                   {u"Are you sure to reset modem?", u"Rest MODEM command sent Failed!"}, {kResetEntry}, {}}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(ToolsPageTest, ModemReplyIsShownOnTheConsoleBoundedByWhatArrived) {
  // The reply claims 200 bytes of text; only "OK" and one more byte arrived.
  WriteScenario(ModemScenario(R"({"response": "C80000004F4B21"})"));
  Page().OnMbim();
  EXPECT_NE(console_.str().find("Korvo USB Profile Extensions\nEnter AT Command Info\n"), std::string::npos);
  // The length in front says 200, but three bytes follow it, so the console must show OK! and stop
  // there; going by the claimed length would read past the end of the reply.
  EXPECT_NE(console_.str().find("\n\nMBIM_CID_KORVO_USBPROFILE\nResponse = OK!\n\n"), std::string::npos)
      << console_.str();
}

TEST_F(ToolsPageTest, SwitchingGuardTellsTheWaitOfTheButtonPressedNow) {
  // Without a modem the press fails, yet it still locks the buttons: the lock follows from an
  // accepted press, not from success.
  WriteScenario(R"({"interfaces": []})");
  const auto start = std::chrono::system_clock::from_time_t(1000000);
  desktop_.now = start;
  Page().OnMbim();
  desktop_.messages.clear();
  // The time since the accepted press counts against the wait of the button pressed now, 10 s for
  // MBIM and 7 s for GPIO. After 3 s the MBIM press is told 10 - 3 = 7 and the GPIO press 7 - 3 =
  // 4. After 12 s, 10 - 12 is negative and is raised to 1.
  desktop_.now = start + std::chrono::seconds(3);
  Page().OnMbim();
  Page().OnGpioOn();
  desktop_.now = start + std::chrono::seconds(12);
  Page().OnMbimAcm();  // the timer has not fired yet: still locked, at least 1 s
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"Switching ongoing, please wait 7s",
                                                     u"Switching ongoing, please wait 4s",
                                                     u"Switching ongoing, please wait 1s"}));
  // The three presses turned away leave no history line.
  EXPECT_EQ(History(), (std::vector<std::string>{kMbimEntry}));
  // Twelve seconds have passed on the clock, but the lock is released by the timer's call and not
  // by time alone. That call also removes the timer.
  EXPECT_FALSE(Page().switchingReady());
  Page().OnTimer(ids::kTimerSwitching);
  EXPECT_TRUE(Page().switchingReady());
  EXPECT_TRUE(desktop_.timers.empty());
  desktop_.messages.clear();
  // A timer number other than the switching one gets a message with an empty caption and no icon.
  Page().OnTimer(5);
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"default: KillTimer"}));
  EXPECT_EQ(desktop_.captions.back(), u"");
  EXPECT_EQ(Icons(), std::vector<MessageIcon>{MessageIcon::kNone});
}

struct CaptionCase {
  const char* atConfig;
  const char16_t* caption;
  const char16_t* shown;  // after "at@ command of config USB profile: "
};

TEST_F(ToolsPageTest, StartUpNamesTheAcmCountAndShowsTheStoredCommand) {
  const std::u16string defaultNote = u"default (PID 0x0736, VID 0x4B56, USB profile 3ACM)";
  const std::u16string ssic2 = platform::text::Utf8ToUtf16(kSsic2);
  // The number in front of ACM gives the count: 2ACM makes MBIM + 2ACM, and a command without ACM
  // counts as 0. When no number stands before ACM, as in the last case, the caption has none. An
  // empty value or the word NULL means the default, and the button keeps the text it had.
  const CaptionCase cases[] = {
      {"", u"MBIM+3ACM", defaultNote.c_str()},
      {"NULL", u"MBIM+3ACM", defaultNote.c_str()},
      {kSsic2.c_str(), u"MBIM + 2ACM", ssic2.c_str()},
      {"at@xyz", u"MBIM + 0ACM", u"at@xyz"},
      {"at@ACM then MBIM", u"MBIM + ACM", u"at@ACM then MBIM"},
  };
  for (const CaptionCase& test : cases) {
    SCOPED_TRACE(test.atConfig);
    // The view outlives the page, so the previous case's caption is wiped and the button's
    // starting text put back; the default cases expect just that text to remain. The page is
    // rebuilt below because it reads the command at start-up.
    view_.controls.clear();
    view_.SetText(ids::kMbimAcm, u"MBIM+3ACM");
    EXPECT_TRUE(ini_.Write(u"devToolsDialog", u"atConfig", platform::text::Utf8ToUtf16(test.atConfig)));
    page_.reset();
    Page();
    EXPECT_EQ(view_.GetText(ids::kMbimAcm), test.caption);
    EXPECT_EQ(view_.GetText(ids::kUsbProfileCommand), u"at@ command of config USB profile: " + std::u16string(test.shown));
  }
  for (int id : {ids::kMbim, ids::kMbimAcm, ids::kResetModem, ids::kConfigUsbProfile, ids::kMbimHelp}) {
    EXPECT_TRUE(view_.IsShown(id)) << id;
  }
  for (int id : {ids::kGpioOn, ids::kGpioOff, ids::kGpioReset, ids::kGpioHelp, ids::kCoreDumpType, ids::kConfigure,
                 ids::kTriggerCoreDump, ids::kCoreDumpHelp, ids::kAtPortNote, ids::kGpioGroup, ids::kCoreDumpGroup}) {
    EXPECT_FALSE(view_.IsShown(id)) << id;
  }
  // Nothing sets the AT port ready, so the core-dump controls are off.
  for (int id : {ids::kCoreDumpType, ids::kConfigure, ids::kTriggerCoreDump}) EXPECT_FALSE(view_.IsEnabled(id)) << id;
  // The order matters, as the configure cases choose the type by row: 0 is SSIC OFFLINE and 3 USB
  // ONLINE. The list is filled although the control starts hidden and disabled.
  EXPECT_EQ(view_.controls[ids::kCoreDumpType].items,
            (std::vector<std::u16string>{u"SSIC OFFLINE", u"SSIC ONLINE", u"USB OFFLINE", u"USB ONLINE"}));
  EXPECT_EQ(view_.GetSelection(ids::kCoreDumpType), 0);
}

TEST_F(ToolsPageTest, UsbProfileDialogOkStoresItsCommandAndRenamesTheButton) {
  Page();
  // Stands for what the user leaves the dialog with; an empty choice means Cancel.
  dialogChoice_ = UsbProfileChoice{u"2", platform::text::Utf8ToUtf16(kSsic2)};
  Page().OnConfigUsbProfile();
  EXPECT_EQ(ini_.Read(u"devToolsDialog", u"atConfig", 1021), platform::text::Utf8ToUtf16(kSsic2));
  EXPECT_EQ(view_.GetText(ids::kMbimAcm), u"MBIM + 2ACM");
  EXPECT_EQ(view_.GetText(ids::kUsbProfileCommand),
            u"at@ command of config USB profile: " + platform::text::Utf8ToUtf16(kSsic2));
  // The MBIM sender gets the new command at once, so the next press can use it without the page
  // being rebuilt.
  EXPECT_EQ(mbim_.customLine(), kSsic2);
  // Cancel changes nothing.
  dialogChoice_.reset();
  Page().OnConfigUsbProfile();
  EXPECT_EQ(ini_.Read(u"devToolsDialog", u"atConfig", 1021), platform::text::Utf8ToUtf16(kSsic2));
  // Pressing the button is what the history records, so the cancelled visit has a line as well.
  EXPECT_EQ(History(), (std::vector<std::string>{"DEVTOOlS Config USB profile Button  ",
                                                 "DEVTOOlS Config USB profile Button  "}));
}

// A choice that tool.ini cannot keep is told, and the page does not show it as made.
TEST_F(ToolsPageTest, UsbProfileChoiceThatCannotBeStoredIsToldAndNotShown) {
  Page();
  desktop_.messages.clear();
  // Made read-only after the page has started, so that the write of the choice is the step that
  // fails.
  fs::permissions(folder_ / "tool.ini", fs::perms::owner_read);
  dialogChoice_ = UsbProfileChoice{u"2", platform::text::Utf8ToUtf16(kSsic2)};
  Page().OnConfigUsbProfile();
  // The file in the form every message shows paths in.
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Could not write atConfig to " +
                                                    platform::fs::ToWindowsPath(folder_ / "tool.ini") +
                                                    u": Access is denied. (error 5)"});
  // A failed write must leave the file, the button's caption and the command used for sending as
  // they were. The caption is empty because this view was given no starting text.
  EXPECT_EQ(ini_.Read(u"devToolsDialog", u"atConfig", 1021), u"");
  EXPECT_EQ(view_.GetText(ids::kMbimAcm), u"");
  EXPECT_FALSE(mbim_.customLine().has_value());
}

TEST_F(ToolsPageTest, OnlyItsNameInTheTreeWouldSwapThePages) {
  FakeSteps steps;
  LogPage logPage(view_, desktop_, ini_, history_, steps);
  MainWindow window(desktop_, ini_, logPage);
  window.SetToolsPage(&Page());
  // Stored after the page was started, so its appearance below shows that choosing the page in the
  // tree reads tool.ini again.
  EXPECT_TRUE(ini_.Write(u"devToolsDialog", u"atConfig", u"at@xyz"));
  window.OnTreeSelection(u"DEVTOOLS");
  EXPECT_FALSE(view_.IsShown(log_page::kDialog));
  EXPECT_TRUE(view_.IsShown(ids::kDialog));
  EXPECT_EQ(view_.GetText(ids::kUsbProfileCommand), u"at@ command of config USB profile: at@xyz");
  window.OnTreeSelection(u"MOBILE BROADBAND LOG");
  EXPECT_TRUE(view_.IsShown(log_page::kDialog));
  EXPECT_FALSE(view_.IsShown(ids::kDialog));
}

}  // namespace
}  // namespace quorvane::testing
