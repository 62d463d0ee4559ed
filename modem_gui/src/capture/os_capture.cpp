// The operating-system side of a collection: the start and stop batch files and the WWAN trace.
#include <chrono>
#include <filesystem>

#include "modem_gui/src/capture/batch_file.h"
#include "modem_gui/src/capture/batch_report.h"
#include "modem_gui/src/capture/os_batch_lines.h"
#include "modem_gui/src/capture/system_capture_steps.h"
#include "modem_gui/src/log/hidden/hidden_features.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/log/page_functions.h"
#include "modem_gui/src/shell/shown_path.h"
#include "platform/fs/paths.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace ids = log_page;

namespace {

constexpr const char16_t* kSection = u"logDialogConfig";
constexpr const char16_t* kCaption = u"Quorvane";

// Runs one command with the redirection switched off; false when it could not be switched back
// on, which leaves the thread in a state nothing else should run in.
bool RunWithoutRedirection(const CaptureHost& host, IDesktop& desktop, const std::u16string& command) {
  if (!host.disableRedirection()) return true;
  desktop.Run(NarrowLowByte(command), true);
  return host.revertRedirection();
}

}  // namespace

SystemCaptureSteps::~SystemCaptureSteps() { JoinWwanStopThread(); }

void SystemCaptureSteps::JoinWwanStopThread() {
  if (wwanStopThread_.joinable()) wwanStopThread_.join();
}

std::u16string SystemCaptureSteps::BatchPath(const char16_t* name) const {
  return host_.currentFolder() + u"\\" + name;
}

void SystemCaptureSteps::WriteAndRunStartBatch(LogPage& page) {
  IDialogView& view = page.view();
  page.m_anyOsItem = false;
  page.EnableOptions(false);
  const std::u16string programFolder = host_.currentFolder();
  const std::u16string osFolder = QuotePath(page.m_logFolder + u"\\OSLog\\" + TimeStamp(page.desktop().Now()));
  page.m_osLogFolder = osFolder;

  OsStartItems items;
  items.driver = view.IsChecked(ids::kDriver);
  items.usbTrace = view.IsChecked(ids::kUsbTrace);
  items.acpi = view.IsChecked(ids::kAcpi);
  items.bootTrace = view.IsChecked(ids::kBootTrace);
  items.usbPcap = view.IsChecked(ids::kUsbPcap);
  const bool wwan = view.IsChecked(ids::kWwan);
  page.m_anyOsItem = items.driver || items.usbTrace || items.acpi || items.bootTrace || items.usbPcap || wwan ||
                     view.IsChecked(ids::kEvents);

  const std::u16string batchFile = BatchPath(u"OSLogStart.bat");
  HiddenFeatures* hidden = page.hiddenFeatures();
  const std::u16string traceView = hidden != nullptr ? hidden->StartBatchLine(osFolder) : std::u16string();
  if (!WriteBatchFile(batchFile, StartBatchLines(items, osFolder, programFolder, traceView))) {
    page.desktop().Message(u"Start logging failed!", kCaption, MessageButtons::kOk);
    page.RestoreStart();
    return;
  }
  if (wwan && !RunWithoutRedirection(host_, page.desktop(), WwanStartCommand(osFolder))) {
    // The batch is not run; the page is given back rather than left with START and the options off.
    page.RestoreStart();
    return;
  }
  if (page.m_anyOsItem) {
    page.m_stopOsSize = false;
    page.ini().CheckWrite(page.ini().Write(kSection, u"OSFilePath", osFolder), page.desktop());
    MakeFolderPath(osFolder);
  }
  // The start batch runs until STOP ends its capture; nothing waits for it.
  if (host_.runBatch(batchFile, programFolder, {}, BatchRuns::kUntilStopped) == nullptr) {
    page.ini().CheckWrite(page.ini().Write(kSection, u"isStart", u"0"), page.desktop());
    page.desktop().Message(u"Start logging failed!", kCaption, MessageButtons::kOk);
    page.RestoreStart();
    return;
  }
  page.m_progress = 0;
  page.StartBatchLaunched();
}

void SystemCaptureSteps::StartWwanStopThread(LogPage& page) {
  JoinWwanStopThread();
  IDesktop& desktop = page.desktop();
  wwanStopThread_ = std::thread([this, &desktop] {
    if (!host_.disableRedirection()) return;
    desktop.Run("netsh trace stop", true);
    std::this_thread::sleep_for(host_.wwanStopPause);
    host_.revertRedirection();
  });
}

StopBatchResult SystemCaptureSteps::WriteAndRunStopBatch(LogPage& page) {
  IDialogView& view = page.view();
  OsStopItems items;
  items.events = view.IsChecked(ids::kEvents);
  items.acpi = view.IsChecked(ids::kAcpi);
  items.usbTrace = view.IsChecked(ids::kUsbTrace);
  items.bootTrace = view.IsChecked(ids::kBootTrace);
  items.usbPcap = view.IsChecked(ids::kUsbPcap);
  items.driver = view.IsChecked(ids::kDriver);
  items.packageLogs = view.IsChecked(ids::kPackageLogs);
  const std::u16string password = view.GetText(ids::kZipPassword);
  items.zipPassword = items.packageLogs && !password.empty();

  const std::u16string programFolder = host_.currentFolder();
  const std::u16string batchFile = BatchPath(u"OSLogStop.bat");
  HiddenFeatures* hidden = page.hiddenFeatures();
  const std::u16string traceView = hidden != nullptr ? hidden->StopBatchLine() : std::u16string();
  const std::vector<std::u16string> lines = StopBatchLines(items, page.m_osLogFolder, page.m_logFolder, traceView);
  if (!WriteBatchFile(batchFile, lines)) {
    page.desktop().Message(u"Stop logging failed!", kCaption, MessageButtons::kOk);
    return StopBatchResult::kNotRun;
  }
  // Nothing is stopped before the modem trace is: a trace that cannot be told to stop keeps the
  // whole collection running, so STOP can be tried again.
  if (view.IsChecked(ids::kBpLog) && !StopBackgroundTrace(page)) return StopBatchResult::kTraceStillRunning;
  if (view.IsChecked(ids::kWwan)) {
    page.m_stopOsSize = true;
    StartWwanStopThread(page);
  }
  view.Enable(ids::kStop, false);
  if (items.events || items.acpi || items.usbTrace || items.bootTrace || items.usbPcap || items.driver) {
    page.m_stopOsSize = true;
  }
  // The core-dump monitor stops at its place in the item order, at once rather than through the batch.
  if (view.IsChecked(ids::kCoredumpLog)) {
    TellIfNotStarted(page, page.desktop().Run("Taskkill /F /IM Orsolettest.exe", true), u"Taskkill.exe");
  }

  BatchEnvironment environment;
  if (items.zipPassword) environment.emplace_back(kZipPasswordVariable, platform::text::Utf16ToUtf8(password));
  std::unique_ptr<BatchRun> run = host_.runBatch(batchFile, programFolder, environment, BatchRuns::kToItsEnd);
  if (run == nullptr) {
    page.desktop().Message(u"Stop logging failed!", kCaption, MessageButtons::kOk);
    view.Enable(ids::kStop, true);
    return StopBatchResult::kNotRun;
  }
  packaging_ = {};
  if (items.packageLogs) {
    // The packaging line comes right before the last line, which opens the log folder.
    const std::u16string logFolder = WithoutQuotes(page.m_logFolder);
    const std::u16string archive = logFolder + u"\\" + LastPathComponent(logFolder) + u".zip";
    packaging_ = {std::move(run), lines.size() - 1, archive, logFolder};
  }
  page.StopBatchLaunched();
  return StopBatchResult::kLaunched;
}

namespace {

// 7-Zip's documented exit codes.
const char16_t* ArchiverExitMeaning(DWORD code) {
  switch (code) {
    case 1: return u"warning";
    case 2: return u"fatal error";
    case 7: return u"command line error";
    case 8: return u"not enough memory";
    case 255: return u"stopped by the user";
    default: return u"error";
  }
}

}  // namespace

bool SystemCaptureSteps::CheckPackaging(LogPage& page) {
  if (packaging_.run == nullptr) return true;
  if (!packaging_.run->Ended()) return false;
  const std::optional<BatchLineReport> report = FindBatchLineReport(packaging_.run->ErrorOutput(), packaging_.line);
  const Packaging done = std::move(packaging_);
  packaging_ = {};
  if (!report) return true;
  std::u16string why = platform::text::Utf8ToUtf16(report->what);
  if (report->exitCode) {
    why = u"7z.exe ended with exit code " + platform::text::Utf8ToUtf16(std::to_string(*report->exitCode)) + u" (" +
          ArchiverExitMeaning(*report->exitCode) + u")";
  }
  if (!report->output.empty()) why += u": " + platform::text::Utf8ToUtf16(report->output);
  // A warning leaves an archive without the files 7-Zip could not read.
  const bool made = std::filesystem::exists(platform::fs::ToNativePath(done.archive));
  page.desktop().Message(u"The log archive " + ShownPath(done.archive) +
                             (made ? u" is incomplete: " : u" was not made: ") + why + u". The collected logs stay in " +
                             ShownPath(done.logFolder) + u".",
                         kCaption, MessageButtons::kOk);
  return true;
}

}  // namespace quorvane
