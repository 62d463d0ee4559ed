/*
 * Runs the modem tools page: USB profile switches and resets go through the MBIM module, power
 * control through driver requests, and core dumps through runs of Dobrisk.exe on an AT port. The
 * MBIM and GPIO buttons share one hold: Guard starts it and refuses further presses until OnTimer
 * lifts it. The custom at@ line is kept in tool.ini and handed to the MBIM module at start, on
 * Refresh and before an MBIM + ACM switch. The core-dump buttons skip the hold; they check the
 * shared port, test it with a trial run, and then judge the real run by its exit code.
 */
#include "modem_gui/src/tools/dev_tools_page.h"

#include "modem_cmd/src/usb_profile_payload.h"
#include "modem_gui/src/log/page_functions.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "modem_gui/src/tools/dobrisk_log.h"
#include "platform/text/codec.h"
#include "platform/text/format.h"

namespace quorvane {

namespace ids = dev_tools;

namespace {

constexpr const char16_t* kCaption = u"Quorvane";
constexpr const char16_t* kSection = u"devToolsDialog";
constexpr const char16_t* kKey = u"atConfig";
constexpr unsigned kAtConfigCapacity = 1021;  // up to 1020 characters
constexpr int kMbimHoldSeconds = 10;
constexpr int kGpioHoldSeconds = 7;
constexpr int kBetweenButtonsMs = 500;
constexpr int kAfterRescanMs = 500;
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 1024;

std::u16string UsbIdText(unsigned id) { return platform::text::Utf8ToUtf16(quorvanecmd::UsbId(id)); }

// The default USB identity, as the page names it to the user.
std::u16string DefaultIdentity() {
  return u"PID " + UsbIdText(quorvanecmd::kDefaultProductId) + u", VID " + UsbIdText(quorvanecmd::kDefaultVendorId);
}

// CString::Mid's rule: a start past the end or a negative count gives the empty text.
std::u16string Between(const std::u16string& text, std::size_t from, std::size_t to) {
  // Without this test substr would throw for a start past the end, and the unsigned difference
  // would wrap when the end lies before the start.
  if (from >= text.size() || to <= from) return {};
  return text.substr(from, to - from);
}

// Positions as the page tests them: "above 0", so a text starting with the word counts as missing.
bool FoundAfterStart(std::size_t position) { return position != std::u16string::npos && position > 0; }

const int kHiddenAtStart[] = {ids::kGpioGroup,     ids::kGpioSteps,      ids::kGpioOn,        ids::kGpioOff,
                              ids::kGpioReset,     ids::kGpioHelp,       ids::kCoreDumpGroup, ids::kCoreDumpSteps,
                              ids::kCoreDumpType,  ids::kConfigure,      ids::kTriggerCoreDump, ids::kCoreDumpHelp,
                              ids::kAtPortNote};

// The option carries its own leading space because RunDobrisk joins it directly to the port
// number.
struct CoreDumpRow {
  const char* option;
  const char16_t* done;
  const char16_t* failed;
};
// By the row of the core-dump type box: SSIC OFFLINE, SSIC ONLINE, USB OFFLINE, USB ONLINE.
const CoreDumpRow kCoreDumpRows[] = {
    {" -g", u"ENABLE offline COREDUMP(SSIC) command sent Successful!", u"ENABLE offline COREDUMP(SSIC) command sent Failed!"},
    {" -l", u"ENABLE online COREDUMP(SSIC) command sent Successful!", u"ENABLE online COREDUMP(SSIC) command sent Failed!"},
    {" -w", u"ENABLE offline COREDUMP(USB) command sent Successful!", u"ENABLE offline COREDUMP(USB) command sent Failed!"},
    {" -u", u"ENABLE online COREDUMP(USB) command sent Successful!", u"ENABLE online COREDUMP(USB) command sent Failed!"},
};

}  // namespace

// What RunGpio needs to know of one button. The pointers are to string literals, so a temporary
// can be passed.
struct DevToolsPage::GpioButton {
  const char* history;
  bool rescanFirst;
  DWORD controlCode;
  const char16_t* done;
  const char16_t* failed;
  MessageIcon failedIcon;  // power on and off tell their failure without an icon
};

// The ids are spelled out here, whereas DefaultIdentity takes them from the constants; a new
// default identity has to be changed in this text too.
const char16_t* const kMbimHelpText =
    u"1. Default USB profile: PID 0x0736, VID 0x4B56, USB, 3ACM.\r\n"
    u"2. MBIM button: - According MBIM + xACM button, remove all ACM port.\r\n"
    u"3. MBIM + xACM button: - Enable ACM port (default PID 0x0736, VID 0x4B56, USB, 3ACM); the AT@ command can be "
    u"customized in tool.ini.\r\n"
    u"4. Reset modem button: - Reset modem via MBIM  ";
const char16_t* const kGpioHelpText =
    u"1. GPIO control part need ModemReset Device driver.\r\n"
    u"2. Modem on/off button: - Power on modem via GPIO.Only suit for flashless.\r\n"
    u"3. Reset modem button: - Reset modem via GPIO.Only suit for flashless. ";
const char16_t* const kCoreDumpHelpText =
    u"1. Choose coredump type. (SSIC/USB offline/online).\r\n"
    u"2. Click CONFIG to cofig.\r\n"
    u"3. Click TRIGGER COREDUMP button. It will send AT+XLOG=4.\r\n";

DevToolsPage::DevToolsPage(IDialogView& view, IDesktop& desktop, const ToolIni& ini, ButtonHistory& history,
                           PublicData& shared, DesktopMbimModule& mbim, GpioControl& gpio, ToolsHost host)
    : view_(view),
      desktop_(desktop),
      ini_(ini),
      history_(history),
      shared_(shared),
      mbim_(mbim),
      gpio_(gpio),
      host_(std::move(host)) {}

void DevToolsPage::OnInitDialog() {
  const std::u16string text = ini_.Read(kSection, kKey, kAtConfigCapacity);
  // Text without "at@" leaves the button's caption as the dialog has it.
  if (text.find(u"at@") != std::u16string::npos) {
    mbim_.SetCustomLine(NarrowLowByte(text));
    const std::size_t m = text.find(u"MBIM");
    const std::size_t a = text.find(u"ACM");
    if (FoundAfterStart(m) && FoundAfterStart(a)) {
      // Skipping 5 characters passes "MBIM" and its separator: in "MBIM;3ACM" the text from there
      // up to "ACM" is "3", which gives "MBIM + 3ACM". With "MBIM;ACM" the count is empty.
      view_.SetText(ids::kMbimAcm, u"MBIM + " + Between(text, m + 5, a) + u"ACM");
    } else {
      view_.SetText(ids::kMbimAcm, u"MBIM + 0ACM");
    }
  }
  view_.SetText(ids::kMbimHelp, kMbimHelpText);
  view_.SetText(ids::kGpioHelp, kGpioHelpText);
  view_.SetText(ids::kCoreDumpHelp, kCoreDumpHelpText);
  view_.SetItems(ids::kCoreDumpType, {u"SSIC OFFLINE", u"SSIC ONLINE", u"USB OFFLINE", u"USB ONLINE"});
  view_.SetSelection(ids::kCoreDumpType, 0);
  for (int id : kHiddenAtStart) view_.Show(id, false);
}

// Brings the module in line with tool.ini and returns the text as read, for display. Text without
// "at@" clears an earlier custom line, so the default texts apply again.
std::u16string DevToolsPage::LoadCustomLine() {
  const std::u16string text = ini_.Read(kSection, kKey, kAtConfigCapacity);
  if (text.find(u"at@") != std::u16string::npos) {
    mbim_.SetCustomLine(NarrowLowByte(text));
  } else {
    mbim_.ClearCustomLine();
  }
  return text;
}

void DevToolsPage::Refresh() {
  const std::u16string text = LoadCustomLine();
  // Both an empty value and the placeholder "NULL" stand for the default profile.
  const std::u16string shown =
      text.empty() || text == u"NULL" ? u"default (" + DefaultIdentity() + u", USB profile 3ACM)" : text;
  view_.SetText(ids::kUsbProfileCommand, u"at@ command of config USB profile: " + shown);
  // Any value but 0 enables the core-dump controls. The flag is read only here, so a change shows
  // at the next Refresh.
  const bool ready = shared_.atPortReady != 0;
  for (int id : {ids::kCoreDumpType, ids::kConfigure, ids::kTriggerCoreDump}) view_.Enable(id, ready);
}

void DevToolsPage::OnTimer(int id) {
  if (id == ids::kTimerSwitching) {
    switchingReady_ = true;
  } else {
    desktop_.Message(u"default: KillTimer", u"", MessageButtons::kOk, MessageIcon::kNone);
  }
  // A Windows timer repeats until it is killed, so this makes the hold a single tick.
  desktop_.KillTimer(id);
}

void DevToolsPage::Tell(const std::u16string& text, MessageIcon icon) {
  desktop_.Message(text, kCaption, MessageButtons::kOk, icon);
}

bool DevToolsPage::AskYes(const char16_t* question) {
  return desktop_.Message(question, kCaption, MessageButtons::kYesNo) == kIdYes;
}

// Must be called before a button does its work: true means the press was accepted and a new hold
// has begun, false that the user was told to wait and the handler must return.
bool DevToolsPage::Guard(int holdSeconds, const char* historyEntry) {
  const auto now = desktop_.Now();
  if (!switchingReady_) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - lastPress_).count();
    // Elapsed time is in whole seconds: 3.4 s into a 10 s hold counts as 3 and gives 7. The floor
    // of 1 keeps the text from saying 0 or less while the tick is still to come.
    const long long left = std::max<long long>(1, holdSeconds - elapsed);
    Tell(u"Switching ongoing, please wait " + platform::text::Utf8ToUtf16(platform::text::Format("%ds", static_cast<int>(left))));
    return false;
  }
  // Only accepted presses reach the history. The hold then runs its full time, even if the command
  // fails at once.
  history_.WriteLine(historyEntry);
  switchingReady_ = false;
  lastPress_ = now;
  desktop_.SetTimer(ids::kTimerSwitching, static_cast<unsigned>(holdSeconds) * 1000u);
  return true;
}

void DevToolsPage::OnMbim() {
  if (!Guard(kMbimHoldSeconds, "DEVTOOlS MBIM Button  \n")) return;
  bool sent = mbim_.RunButton("BUTTON_1");
  // The reboot follows only when the modem took the profile, and success is told only when it took
  // both commands.
  if (sent) {
    host_.sleep(kBetweenButtonsMs);
    sent = mbim_.RunButton("BUTTON_3");
  }
  Tell(sent ? u"Enable MBIM command sent Successful!" : u"Enable MBIM command sent Failed!");
}

void DevToolsPage::OnMbimAcm() {
  if (!Guard(kMbimHoldSeconds, "DEVTOOlS MBIM + XACM Button  \n")) return;
  // Read again at each press, so a line edited in tool.ini since the last Refresh is the one sent.
  LoadCustomLine();
  history_.WriteLine("send button 2\n");
  bool sent = mbim_.RunButton("BUTTON_2");
  if (sent) {
    host_.sleep(kBetweenButtonsMs);
    history_.WriteLine("send button 3\n");
    sent = mbim_.RunButton("BUTTON_3");
    history_.WriteLine("send button 3 end\n");
  }
  Tell(sent ? u"Enable MBIM+ACM command sent Successful!" : u"Enable MBIM+ACM command sent Failed!");
}

void DevToolsPage::OnResetModem() {
  // Asked before Guard, so a declined question neither starts a hold nor leaves a history entry.
  if (!AskYes(u"Are you sure to reset modem?")) return;
  if (!Guard(kMbimHoldSeconds, "DEVTOOlS RESET MODEM Button  \n")) return;
  const bool sent = mbim_.RunButton("BUTTON_3");
  Tell(sent ? u"Rest MODEM command sent Successful!" : u"Rest MODEM command sent Failed!");
}

void DevToolsPage::RunGpio(const GpioButton& button) {
  if (!Guard(kGpioHoldSeconds, button.history)) return;
  if (button.rescanFirst) {
    // The request below is made whatever comes of the rescan; the pause only gives it time to
    // work.
    desktop_.Run("devcon64.exe rescan CDC MBIM", true);
    host_.sleep(kAfterRescanMs);
  }
  // A driver that refused the request did not switch the modem: that is a failure too.
  if (gpio_.Request(button.controlCode) == GpioControl::Outcome::kDone) {
    Tell(button.done);
  } else {
    Tell(button.failed, button.failedIcon);
  }
}

void DevToolsPage::OnGpioOn() {
  // The one GPIO button that goes to the driver without a rescan; off and reset both ask for one.
  RunGpio({"DEVTOOlS MODEM ON(GPIO) Button  \n", false, kGpioPowerOn, u"GPIO ON modem command send Successful!",
           u"GPIO ON modem command send FAILED!", MessageIcon::kNone});
}

void DevToolsPage::OnGpioOff() {
  RunGpio({"DEVTOOlS MODEM OFF(GPIO) Button  \n", true, kGpioPowerOff, u"GPIO OFF modem command send Successful!",
           u"GPIO OFF modem command send FAILED!", MessageIcon::kNone});
}

void DevToolsPage::OnGpioReset() {
  if (!AskYes(u"Are you sure to reset modem?")) return;
  RunGpio({"DEVTOOlS RESET MODEM(GPIO) Button  \n", true, kGpioReset, u"GPIO reset modem command send Successful!",
           u"GPIO reset modem command send FAILED!", MessageIcon::kInformation});
}

void DevToolsPage::OnConfigUsbProfile() {
  // Opened before the dialog runs, so a failed write during it and a failure below share one
  // message box.
  const ToolIni::UserAction action(ini_);
  history_.WriteLine("DEVTOOlS Config USB profile Button  \n");
  // A host without a dialog callback is treated like a cancelled dialog: nothing is written or
  // changed.
  const std::optional<UsbProfileChoice> choice = host_.configUsbProfile ? host_.configUsbProfile() : std::nullopt;
  if (!choice) return;
  // A choice that could not be kept is not shown as made.
  if (!ini_.CheckWrite(ini_.Write(kSection, kKey, choice->command), desktop_)) return;
  // Refresh reads the command back from tool.ini and loads it into the module. It does not touch
  // the button's caption, which is therefore set separately.
  Refresh();
  view_.SetText(ids::kMbimAcm, u"MBIM + " + choice->acmCount + u"ACM");
}

std::optional<int> DevToolsPage::AtPort() {
  const int port = shared_.atPort;
  // The shared port is 0 until it is set, so an unset port is refused here as well.
  if (port < kLowestPort || port > kHighestPort) {
    Tell(u"Please INPUT COM port!");
    return std::nullopt;
  }
  return port;
}

std::optional<DWORD> DevToolsPage::RunDobrisk(int port, const char* action) {
  // Port 5 with " -t" runs "Dobrisk.exe -c5 -t". The folder is the same one TestAtPort reads the
  // log from.
  return host_.runAndWait(platform::text::Format("Dobrisk.exe -c%d%s", port, action), host_.currentFolder());
}

bool DevToolsPage::TestAtPort(int port) {
  // A run that never started leaves the log of an earlier one: that says nothing of this port.
  std::string log;
  // The order matters: the log is read only after a run that started. The run's exit code is not
  // looked at here, only whether there is one; the OK in the log decides.
  if (!RunDobrisk(port, " -t") || !ReadDobriskLog(host_.currentFolder(), &log) || !LogHoldsOk(log)) {
    Tell(u"AT COM PORT OPEN FAILED!");
    return false;
  }
  return true;
}

void DevToolsPage::OnConfigure() {
  history_.WriteLine("LOG CONFIGURE Button  \n");
  const std::optional<int> port = AtPort();
  if (!port || !TestAtPort(*port)) return;
  const int selection = view_.GetSelection(ids::kCoreDumpType);
  // No selection, or one outside the four rows, falls back to the first row, SSIC OFFLINE.
  const CoreDumpRow& row = kCoreDumpRows[selection >= 0 && selection < 4 ? selection : 0];
  // The tool's exit code counts the commands the modem did not take.
  const std::optional<DWORD> errors = RunDobrisk(*port, row.option);
  // An empty optional never equals 0, so a run without an exit code is told as failed.
  Tell(errors == 0u ? row.done : row.failed);
}

void DevToolsPage::OnTriggerCoreDump() {
  // Declining leaves no history entry, while a confirmed press is recorded even if the port then
  // proves unusable.
  if (!AskYes(u"Are you sure to trigger coredump?")) return;
  history_.WriteLine("LOG TRIGGURE CORE DUMP Button  \n");
  const std::optional<int> port = AtPort();
  if (!port || !TestAtPort(*port)) return;
  const std::optional<DWORD> errors = RunDobrisk(*port, " -x");
  // As in OnConfigure, only an exit code of exactly 0 counts as sent.
  Tell(errors == 0u ? u"AT + XLOG = 4 command sent Successful!" : u"AT + XLOG = 4 command sent Failed!");
}

}  // namespace quorvane
