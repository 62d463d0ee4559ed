/*
 * Runs the log page: it loads and saves the options, checks them on START, has the capture steps
 * start and stop the collection, and shows progress and folder sizes on timers. tool.ini links the
 * phases: START stores the log folder as filePath, STOP reads it back, and isStart decides which
 * of the two buttons RefreshState enables. The steps report back through StartBatchLaunched,
 * RestoreStart and StopBatchLaunched, and the page changes its controls there. m_startBusy blocks
 * a second START until a refusal or the stop-done timer clears it.
 */
#include "modem_gui/src/log/log_page.h"

#include <filesystem>
#include <tuple>

#include "modem_gui/src/log/hidden/hidden_features.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/log/page_functions.h"
#include "modem_gui/src/shell/shown_path.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace ids = log_page;

namespace {

constexpr const char16_t* kSection = u"logDialogConfig";
constexpr unsigned kValueCapacity = 80;
// Folder and program paths are read whole (a cut folder would make STOP find nothing).
constexpr unsigned kPathCapacity = kMaxPath + 1;
constexpr const char16_t* kCaption = u"Quorvane";
// How often the page looks whether the stop batch, and with it the packaging, has ended.
constexpr unsigned kPackagingPollMs = 1000;

// The option boxes with their keys, in the order they are saved.
struct SavedBox {
  int id;
  const char16_t* key;
};
constexpr SavedBox kSavedBoxes[] = {
    {ids::kUsbPcap, u"USBPcap"},   {ids::kNetwork, u"Network"}, {ids::kUsbTrace, u"USBTrace"},
    {ids::kDriver, u"Driver"},     {ids::kWwan, u"WWAN"},       {ids::kEvents, u"Event"},
    {ids::kAcpi, u"ACPI"},         {ids::kBpLog, u"bplog"},     {ids::kCoredumpLog, u"Coredump Log"},
    {ids::kBootTrace, u"BootTrace"}, {ids::kScreenRecord, u"ScreenRecord"},
};

// The boxes of which START needs one ticked (the core-dump monitor and packaging do not count).
constexpr int kLogItems[] = {ids::kUsbPcap, ids::kUsbTrace, ids::kDriver, ids::kEvents, ids::kAcpi,
                             ids::kBootTrace, ids::kWwan, ids::kBpLog, ids::kTraceView};

// The controls EnableOptions changes after the core-dump box, in its order.
constexpr int kOptionControls[] = {ids::kBpLog, ids::kDriver, ids::kWwan, ids::kUsbTrace, ids::kUsbPcap,
                                   ids::kEvents, ids::kAcpi, ids::kBootTrace, ids::kChoosePath,
                                   ids::kZipPassword, ids::kPackageLogs, ids::kLogLevel, ids::kConfigXsystrace,
                                   ids::kSplitSize, ids::kTraceView, ids::kAtCclk, ids::kLogPath, ids::kOcam};

const char16_t* const kSteps =
    u"1. Choose log output path.\r\n2. Select log items you wanted.\r\n3. Click START Button.\r\n"
    u"4. Click STOP Button and log folder will popout.";


}  // namespace

LogPage::LogPage(IDialogView& view, IDesktop& desktop, const ToolIni& ini, ButtonHistory& history,
                 ICaptureSteps& steps, LogPageSettings settings)
    : view_(view), desktop_(desktop), ini_(ini), history_(history), steps_(steps), settings_(std::move(settings)) {}

// Takes a path with or without quotes, since a quote cannot be part of a Windows file name. An
// empty path, a plain file and a folder that cannot be looked up all give false.
bool LogPage::FolderExists(const std::u16string& windowsPath) const {
  std::u16string path;
  for (char16_t unit : windowsPath) {
    if (unit != u'"') path.push_back(unit);
  }
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(platform::fs::ToNativePath(path), error);
}

void LogPage::OnInitDialog() {
  const ToolIni::UserAction action(ini_);
  if (!FolderExists(settings_.defaultLogRoot)) MakeFolderPath(settings_.defaultLogRoot);
  view_.SetText(ids::kSteps, kSteps);
  view_.SetText(ids::kInProgress, u"In progress....");
  view_.SetText(ids::kStopping, u"Stopping....");
  view_.SetProgress(ids::kProgress, 0);
  view_.Show(ids::kProgress, false);
  view_.Show(ids::kInProgress, false);
  view_.Show(ids::kStopping, false);
  LoadOptions();
  view_.SetText(ids::kServiceText, u"Gavrellservice is running, this service will monitor coredump status.");
  view_.Show(ids::kServiceText, false);
  for (int id : {ids::kBpSize, ids::kOsSize}) view_.SetText(id, u"0KB");
  for (int id : {ids::kBpSizeLabel, ids::kBpSize, ids::kOsSizeLabel, ids::kOsSize}) view_.Show(id, true);
  view_.SetItems(ids::kLogLevel, {u"DEFAULT", u"CUSTOM"});
  view_.SetSelection(ids::kLogLevel, 0);
  view_.Show(ids::kConfigXsystrace, false);
  view_.SetItems(ids::kSplitSize, {u"256MB", u"512MB", u"1024MB"});
  view_.SetSelection(ids::kSplitSize, 0);
  // Works by image name, so it ends every running USBPcapCMD, including one that was started
  // outside this tool.
  desktop_.Run("taskkill /IM USBPcapCMD.exe /F", true);
  view_.Show(ids::kZipPasswordLabel, false);
  view_.Show(ids::kZipPassword, false);
  view_.Show(ids::kOcam, true);
  view_.Show(ids::kTraceView, false);
  view_.Show(ids::kAtCclk, false);
  // Has to come before RefreshState: EnableOptions leaves the core-dump box alone while
  // m_serviceRunning is set.
  steps_.CheckModemService(*this);
  // LoadOptions has just set START and STOP from the old isStart. Writing 0 before RefreshState
  // keeps a 1 left over from an earlier session from opening the page as if a collection ran.
  ini_.CheckWrite(ini_.Write(kSection, u"isStart", u"0"), desktop_);
  RefreshState();
  m_useMbimRoute = false;
}

void LogPage::LoadOptions() {
  view_.SetText(ids::kLogPath, ini_.Read(kSection, u"logPath", kPathCapacity));
  // Ticks the box for any non-zero number and hands the number back, so that the BP log value can
  // also decide about the controls that depend on it.
  auto tick = [&](int id, const char16_t* key) {
    const int value = ini_.ReadNumber(kSection, key, kValueCapacity);
    view_.SetChecked(id, value != 0);
    return value;
  };
  tick(ids::kUsbPcap, u"USBPcap");
  ini_.ReadNumber(kSection, u"Network", kValueCapacity);
  tick(ids::kUsbTrace, u"USBTrace");
  tick(ids::kDriver, u"Driver");
  tick(ids::kWwan, u"WWAN");
  tick(ids::kEvents, u"Event");
  tick(ids::kAcpi, u"ACPI");
  const bool bplog = tick(ids::kBpLog, u"bplog") != 0;
  for (int id : {ids::kLogLevel, ids::kConfigXsystrace, ids::kSplitSize, ids::kLogLevelLabel}) view_.Enable(id, bplog);
  tick(ids::kCoredumpLog, u"Coredump Log");
  tick(ids::kBootTrace, u"BootTrace");
  ini_.ReadNumber(kSection, u"ScreenRecord", kValueCapacity);
  const bool running = ini_.ReadNumber(kSection, u"isStart", kValueCapacity) != 0;
  view_.Enable(ids::kStart, !running);
  view_.Enable(ids::kStop, running);
}

void LogPage::SaveOptions() {
  const ToolIni::UserAction action(ini_);
  const std::u16string folder = view_.GetText(ids::kLogPath);
  // Every option is tried; the first that could not be written is told.
  IniWriteResult outcome;
  auto save = [&](const char16_t* key, const std::u16string& value) {
    IniWriteResult result = ini_.Write(kSection, key, value);
    if (!result && outcome) outcome = std::move(result);
  };
  // An empty field leaves the stored logPath as it is instead of wiping it.
  if (!folder.empty()) save(u"logPath", folder);
  for (const SavedBox& box : kSavedBoxes) save(box.key, view_.IsChecked(box.id) ? u"1" : u"0");
  ini_.CheckWrite(outcome, desktop_, u"The options were not saved. ");
}

// Brings the buttons and options in line with the isStart value of tool.ini. The order matters:
// EnableOptions switches the option controls together, and OnBplog then sets the trace controls by
// the BP log box alone. With that box ticked it would enable them in the middle of a collection,
// so the last step disables them again.
void LogPage::RefreshState() {
  const int running = ini_.ReadNumber(kSection, u"isStart", kValueCapacity);
  if (running == 0) {
    view_.Enable(ids::kStart, true);
    view_.Enable(ids::kStop, false);
    EnableOptions(true);
  } else {
    view_.Enable(ids::kStart, false);
    view_.Enable(ids::kStop, true);
    EnableOptions(false);
    m_progress = 0;
    desktop_.SetTimer(ids::kTimerProgress, 60);
  }
  steps_.SyncTraceConfig(*this, false);
  // The box handlers are called directly because setting a tick from tool.ini is not a click; they
  // bring the dependent controls and the USBPcap check up to date.
  OnBplog();
  OnUsbpcap();
  if (running == 1) {
    for (int id : {ids::kLogLevelLabel, ids::kConfigXsystrace, ids::kLogLevel, ids::kSplitSize}) view_.Enable(id, false);
  }
}

// Also hides the "Stopping...." text, which is how that text goes away when the stop-done timer
// gives the options back. While the modem service runs, the core-dump box keeps its present state.
void LogPage::EnableOptions(bool enable) {
  view_.Show(ids::kStopping, false);
  if (!m_serviceRunning) view_.Enable(ids::kCoredumpLog, enable);
  for (int id : kOptionControls) view_.Enable(id, enable);
}

// Makes both checks on the text read at the start, so the second still sees the user's path after
// the first has overwritten the field. A path that fails both gets two messages.
bool LogPage::CheckLogPath() {
  const std::u16string folder = view_.GetText(ids::kLogPath);
  bool usable = true;
  if (!FolderExists(folder)) {
    desktop_.Message(u"Path is invalid\u00EF\u00BC\u0152Please choose again .", kCaption, MessageButtons::kOk);
    view_.SetText(ids::kLogPath, u" ");
    usable = false;
  }
  if (!IsNarrowText(folder)) {
    desktop_.Message(u"Path contains Chinese,please choose other path .", kCaption, MessageButtons::kOk);
    view_.SetText(ids::kLogPath, u" ");
    usable = false;
  }
  return usable;
}

void LogPage::OnChoosePath() {
  history_.WriteLine("LOG CHOICE PATH Button  \n");
  // Opened at the folder the field names.
  if (const auto folder = desktop_.PickFolder(view_.GetText(ids::kLogPath))) {
    // The cut matches kPathCapacity, which is kMaxPath plus one for the terminator, so a saved
    // path can be read back whole. Cancelling the picker leaves the field alone.
    view_.SetText(ids::kLogPath, folder->substr(0, kMaxPath));
  }
}

// Gives START and the options back after OnStart has taken them. Each return from OnStart after
// m_startBusy was set needs this call, or the next click on START would be ignored. RestoreStart
// uses it for a start batch that could not be launched.
void LogPage::Refuse() {
  view_.Enable(ids::kStart, true);
  m_startBusy = false;
  EnableOptions(true);
}

// Takes the controls away first, then checks the options, stores the folder, starts the modem side
// and runs the batch last. isStart is not written here but in StartBatchLaunched, so a refused
// START leaves no mark of a running collection.
void LogPage::OnStart() {
  // Stays alive until the method returns, so the ini accesses of the steps called below fall
  // within the same action.
  const ToolIni::UserAction action(ini_);
  if (m_startBusy) {
    history_.WriteLine("oslogStartBtnIsRunning true  \n");
    return;
  }
  history_.WriteLine("oslogStartBtnIsRunning false  \n");
  m_startBusy = true;
  EnableOptions(false);
  view_.Enable(ids::kStart, false);
  bool anyItem = false;
  for (int id : kLogItems) anyItem = anyItem || view_.IsChecked(id);
  if (!anyItem) {
    desktop_.Message(u"Please select one log type at least. ", kCaption, MessageButtons::kYesNo);
    Refuse();
    return;
  }
  desktop_.SetTimer(ids::kTimerOsSize, 1000);
  if (!FolderExists(settings_.defaultLogRoot)) MakeFolderPath(settings_.defaultLogRoot);
  if (!CheckLogPath()) {
    Refuse();
    return;
  }
  // Each START gets a subfolder named by the current time, so collections under the same path stay
  // apart. The path is only put together here, not created.
  m_logFolder = view_.GetText(ids::kLogPath) + u"\\" + TimeStamp(desktop_.Now());
  history_.WriteLine("LOG START Button  \n");
  // STOP finds the collection by this value: without it the collection could not be stopped.
  if (!ini_.CheckWrite(ini_.Write(kSection, u"filePath", m_logFolder), desktop_, u"The collection was not started. ")) {
    Refuse();
    return;
  }
  if (view_.IsChecked(ids::kCoredumpLog)) {
    // Asked again because the service may have started or ended since the page opened.
    steps_.CheckModemService(*this);
    if (m_serviceRunning) {
      // The tick is removed before the refusal, so pressing START again goes on without the
      // monitor. At least one other item is ticked at this point, because the core-dump box does
      // not count in kLogItems.
      view_.SetChecked(ids::kCoredumpLog, false);
      desktop_.Message(u"Service is running ,need not use core dump function", kCaption, MessageButtons::kOk);
      Refuse();
      return;
    }
    steps_.StartCoreDumpMonitor(*this, m_logFolder);
  }
  if (view_.IsChecked(ids::kBpLog)) {
    // Without a hidden-features object the normal background trace runs, even with the switch set.
    if (m_useMbimRoute && hidden_ != nullptr) {
      hidden_->StartMbimRoute();
    } else {
      steps_.StartBackgroundTrace(*this, m_logFolder);
    }
  }
  steps_.WriteAndRunStartBatch(*this);
}

// Marks the collection as running, now that the batch has been started. STOP is not enabled here;
// the enable-stop timer does that on its first tick, four seconds later.
void LogPage::StartBatchLaunched() {
  ini_.CheckWrite(ini_.Write(kSection, u"isStart", u"1"), desktop_);
  view_.Show(ids::kProgress, true);
  view_.Show(ids::kInProgress, true);
  desktop_.SetTimer(ids::kTimerEnableStop, 4000);
  desktop_.SetTimer(ids::kTimerProgress, 60);
}

void LogPage::RestoreStart() { Refuse(); }

// Returns false only when the modem trace could not be stopped and the collection goes on. True
// does not mean that it was stopped: a missing folder also returns true, after the message. The
// folders are read from tool.ini, so STOP works on what START stored and not on the present text
// of the path field.
bool LogPage::OnStop() {
  const ToolIni::UserAction action(ini_);
  m_logFolder = ini_.Read(kSection, u"filePath", kPathCapacity);
  const std::u16string osFolder = ini_.Read(kSection, u"OSFilePath", kPathCapacity);
  // The stop batch writes into these folders: without them STOP does nothing, and says why.
  for (const auto& [folder, needed, what] : {std::tuple{m_logFolder, true, u"log folder "},
                                             std::tuple{osFolder, m_anyOsItem, u"OS log folder "}}) {
    // The OS log folder counts only while m_anyOsItem is set; the log folder is needed in every
    // case.
    if (!needed || FolderExists(folder)) continue;
    desktop_.Message(u"STOP cannot stop the collection: its " + std::u16string(what) + ShownPath(folder) +
                         u" is gone. Put the folder back and press STOP again, or close Quorvane, which ends the "
                         u"collection's programs.",
                     kCaption, MessageButtons::kOk);
    return true;
  }
  // Quoted only now, so that the checks and the message above work on the plain paths. OnStart
  // leaves m_logFolder unquoted, so code that runs after both has to cope with either form.
  m_logFolder = QuotePath(m_logFolder);
  m_osLogFolder = QuotePath(osFolder);
  desktop_.KillTimer(ids::kTimerProgress);
  history_.WriteLine("LOG STOP Button  \n");
  if (steps_.WriteAndRunStopBatch(*this) == StopBatchResult::kTraceStillRunning) {
    // The collection goes on, so the progress bar has to move again. StopBatchLaunched is not
    // called for this outcome, which leaves isStart at 1 and STOP enabled.
    desktop_.SetTimer(ids::kTimerProgress, 60);
    return false;
  }
  return true;
}

// m_stopModemSize doubles as the mark that no trace runs. Setting it makes a second call do
// nothing and lets the modem size timer end itself on its next tick.
void LogPage::OnExit() {
  if (m_stopModemSize) return;  // no trace of this page runs
  ini_.CheckWrite(ini_.Write(kSection, u"bplogIsRunning", u"0"), desktop_);
  m_stopModemSize = true;
}

// Called when the stop batch has been started, not when it has ended. START comes back through the
// stop-done timer after a fixed four seconds; packaging is polled by a timer of its own, so it may
// go on after START is enabled again.
void LogPage::StopBatchLaunched() {
  view_.Enable(ids::kStop, false);
  m_anyOsItem = false;
  ini_.CheckWrite(ini_.Write(kSection, u"isStart", u"0"), desktop_);
  view_.Show(ids::kProgress, false);
  view_.Show(ids::kInProgress, false);
  desktop_.SetTimer(ids::kTimerStopDone, 4000);
  view_.Show(ids::kStopping, true);
  if (view_.IsChecked(ids::kPackageLogs)) desktop_.SetTimer(ids::kTimerPackaging, kPackagingPollMs);
}

// One walk of the folder gives both results: FolderSize adds up the bytes and reports each entry's
// name through the callback.
void LogPage::ShowFolderSize(int control, const std::u16string& folder) {
  std::vector<std::u16string> names;
  const std::uint64_t bytes = FolderSize(folder, [&](const std::u16string& name) { names.push_back(name); });
  // The entries go to the button history when they change, not on every tick of the timer.
  std::vector<std::u16string>& last = listedEntries_[control];
  if (names != last) {
    // The names have to be written out before the move below empties the list.
    for (const std::u16string& name : names) history_.WriteLine(platform::text::Utf16ToUtf8(name) + "\n");
    last = std::move(names);
  }
  view_.SetText(control, SizeText(bytes));
}

// The two size timers run until their stop flag is set and then kill themselves on the next tick.
// The enable-stop and stop-done timers act once, so they kill themselves right after their work.
void LogPage::OnTimer(int id) {
  switch (id) {
    case ids::kTimerProgress:
      view_.SetProgress(ids::kProgress, m_progress);
      // The value is shown before it moves on, so after 100 the bar starts again at 1, and 0 shows
      // only after a reset. At 60 ms a tick, one round of 100 steps takes about 6 seconds.
      if (m_progress >= 100) m_progress = 0;
      ++m_progress;
      break;
    case ids::kTimerModemSize:
      if (m_stopModemSize) {
        desktop_.KillTimer(id);
      } else {
        ShowFolderSize(ids::kBpSize, m_modemLogFolder);
      }
      break;
    case ids::kTimerOsSize:
      if (m_stopOsSize) {
        desktop_.KillTimer(id);
      } else {
        ShowFolderSize(ids::kOsSize, m_osLogFolder);
      }
      break;
    case ids::kTimerEnableStop:
      view_.Enable(ids::kStop, true);
      desktop_.KillTimer(id);
      break;
    case ids::kTimerStopDone:
      // Undoes what OnStart and StopBatchLaunched set: START, the busy flag and the options come
      // back together, and EnableOptions hides the "Stopping...." text.
      view_.Enable(ids::kStart, true);
      m_startBusy = false;
      view_.Enable(ids::kStop, false);
      EnableOptions(true);
      desktop_.KillTimer(id);
      break;
    case ids::kTimerPackaging:
      // A false answer leaves the timer running, so the question is put again a second later.
      if (steps_.CheckPackaging(*this)) desktop_.KillTimer(id);
      break;
    default:
      // Ids that the page does not know go to the hidden features. Their answer is not needed: an
      // id unknown there too has no effect.
      if (hidden_ != nullptr) hidden_->OnTimer(id);
      break;
  }
}

// Runs on a click and also from RefreshState, so a tick loaded from tool.ini is taken back as well
// when the USBPcap program is not there.
void LogPage::OnUsbpcap() {
  if (!view_.IsChecked(ids::kUsbPcap)) return;
  if (std::filesystem::exists(platform::fs::ToNativePath(settings_.usbPcapProgram))) return;
  desktop_.Message(u"Please visit   " + settings_.usbPcapDownload + u"  to download USBPcapSetup-1.0.0.7.exe", kCaption,
                   MessageButtons::kOk);
  view_.SetChecked(ids::kUsbPcap, false);
}

void LogPage::OnPackageLogs() {
  const bool ticked = view_.IsChecked(ids::kPackageLogs);
  view_.Show(ids::kZipPasswordLabel, ticked);
  view_.Show(ids::kZipPassword, ticked);
}

void LogPage::OnBplog() {
  const bool ticked = view_.IsChecked(ids::kBpLog);
  for (int id : {ids::kLogLevel, ids::kSplitSize, ids::kConfigXsystrace, ids::kLogLevelLabel}) view_.Enable(id, ticked);
}

// The button is disabled and the flag set for as long as the handler runs, because a message box
// handles window messages while it is open and another click could otherwise come in.
void LogPage::OnOcam() {
  view_.Enable(ids::kOcam, false);
  if (!m_screenRecorderBusy) {
    m_screenRecorderBusy = true;
    if (desktop_.IsImageRunning("bdcam.exe")) {
      desktop_.Message(u"oCam.exe already exists !", kCaption, MessageButtons::kOk);
    } else {
      const std::u16string program = ini_.Read(kSection, u"oCamPath", kPathCapacity);
      if (std::filesystem::exists(platform::fs::ToNativePath(program))) {
        // The path is one word however many blanks it holds.
        desktop_.Run(NarrowLowByte(QuotePath(program)), false);
      } else {
        desktop_.Message(u"Please download oCam at " + settings_.screenRecorderDownload + u"!", kCaption,
                         MessageButtons::kOk);
      }
    }
    m_screenRecorderBusy = false;
  }
  view_.Enable(ids::kOcam, true);
}

}  // namespace quorvane
