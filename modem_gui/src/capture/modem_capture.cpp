// The modem side of a collection: the modem service check, the core-dump monitor, the background
// trace through the command-line modem tool, and the trace settings in ".\config\Config.xml".
#include <chrono>

#include "modem_gui/src/capture/system_capture_steps.h"
#include "modem_gui/src/capture/trace_settings.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/log/page_functions.h"
#include "platform/error/last_error.h"
#include "platform/fs/paths.h"
#include "platform/service/service.h"
#include "platform/text/codec.h"
#include "platform/xml/xml.h"

namespace quorvane {

namespace ids = log_page;

namespace {

constexpr const char16_t* kSection = u"logDialogConfig";
constexpr const char16_t* kCaption = u"Quorvane";
constexpr unsigned kCommandCapacity = 2048;
constexpr int kCustomLevel = 1;
// The command-line modem tool reads its mark once a second: at exit, once the mark is cleared, it
// is given this long to end by itself and close its trace file.
constexpr std::chrono::milliseconds kTraceEndsOnItsMarkWithin{3000};

// False also covers a service that is not installed or may not be queried, and one still starting
// or stopping: only SERVICE_RUNNING counts.
bool ModemServiceRunning() {
  namespace service = platform::service;
  SC_HANDLE manager = service::OpenSCManager(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (manager == nullptr) return false;
  bool running = false;
  if (SC_HANDLE modemService = service::OpenService(manager, u"Gavrellsvc", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS status{};
    running = service::QueryServiceStatus(modemService, &status) && status.dwCurrentState == SERVICE_RUNNING;
    service::CloseServiceHandle(modemService);
  }
  service::CloseServiceHandle(manager);
  return running;
}

}  // namespace

void SystemCaptureSteps::TellIfNotStarted(LogPage& page, bool started, const char16_t* program) {
  if (started) return;
  // Read before anything else is called, since building and showing the message could replace the
  // error. Callers therefore pass the start call itself as the argument, with nothing between the
  // two.
  const DWORD error = platform::error::GetLastError();
  page.desktop().Message(std::u16string(program) + u" could not be started (error " +
                             platform::text::Utf8ToUtf16(std::to_string(error)) + u")",
                         kCaption, MessageButtons::kOk);
}

void SystemCaptureSteps::CheckModemService(LogPage& page) {
  page.m_serviceRunning = ModemServiceRunning();
  if (page.m_serviceRunning) {
    // The tick is removed as well as the box disabled, because the stop step acts on the tick
    // alone and would otherwise try to end a monitor.
    page.view().Enable(ids::kCoredumpLog, false);
    page.view().SetChecked(ids::kCoredumpLog, false);
  } else {
    page.view().Enable(ids::kCoredumpLog, true);
  }
  page.view().Show(ids::kServiceText, page.m_serviceRunning);
}

void SystemCaptureSteps::StartCoreDumpMonitor(LogPage& page, const std::u16string& logFolder) {
  // The suffix is added after the quoting; it holds no blank, so the command line still reads the
  // whole as one argument.
  const std::u16string modemLogFolder = QuotePath(logFolder) + u"\\ModemLog\\";
  MakeFolderPath(modemLogFolder);
  // It monitors until Taskkill ends it.
  TellIfNotStarted(page, page.desktop().RunUntilStopped(NarrowLowByte(u"Orsolettest.exe " + modemLogFolder), {}),
                   u"Orsolettest.exe");
}

// The order matters: the folder, then the settings file, then the running mark, and the tool last,
// since it finds the settings and the mark already in place when it starts.
void SystemCaptureSteps::StartBackgroundTrace(LogPage& page, const std::u16string& logFolder) {
  const std::u16string modemLogFolder = QuotePath(logFolder) + u"\\ModemLog\\";
  MakeFolderPath(modemLogFolder);
  // The settings file takes the folder as XML text, where command-line quotes would become part of
  // the name. It must be set before SyncTraceConfig, which writes it out.
  page.m_traceDir = WithoutQuotes(modemLogFolder);
  SyncTraceConfig(page, true);
  page.m_modemLogFolder = modemLogFolder;
  // The tool traces only while this mark reads 1: without it, it would end at once.
  if (!page.ini().CheckWrite(page.ini().Write(kSection, u"bplogIsRunning", u"1"), page.desktop(),
                             u"The modem trace was not started. ")) {
    return;
  }
  TellIfNotStarted(page, page.desktop().RunUntilStopped(".\\Quorvanecmd.exe mstart", kTraceEndsOnItsMarkWithin),
                   u"Quorvanecmd.exe");
  // False marks a trace of this page as running, which StopBackgroundTrace relies on when the mark
  // cannot be cleared. The early return above leaves the flag as it was.
  page.m_stopModemSize = false;
  page.desktop().SetTimer(ids::kTimerModemSize, 1000);
}

// Returns false only when the mark could not be cleared while a trace of this page runs; the stop
// step then gives up before it launches its batch, and STOP can be pressed again.
bool SystemCaptureSteps::StopBackgroundTrace(LogPage& page) {
  const IniWriteResult told = page.ini().Write(kSection, u"bplogIsRunning", u"0");
  if (told || page.m_stopModemSize) {
    // With no trace of this page running, a mark that could not be cleared stops nothing: told only.
    page.ini().CheckWrite(told, page.desktop());
    page.m_stopModemSize = true;
    return true;
  }
  page.ini().CheckWrite(told, page.desktop(), u"The modem trace could not be told to stop, so the collection goes on. ");
  return false;
}

// With `write` the page's values go into the settings file; without it the file and the ini fill
// the page. Only direct children of the root with a known name are touched: other elements stay as
// they are, and a missing one is not added.
void SystemCaptureSteps::SyncTraceConfig(LogPage& page, bool write) {
  const bool custom = page.view().GetSelection(ids::kLogLevel) == kCustomLevel;
  if (write) {
    page.m_traceLevel = u"255";
    page.m_traceLevelEnabled = u"true";
    // With the custom level the command already held by the page is kept, and is saved to the ini
    // further down.
    if (!custom) page.m_traceCommand = kDefaultTraceCommand;
    // The user's choice of level lives in the ini alone, because the file's EnableTraceLevel is
    // written as "true" for either choice.
    page.ini().CheckWrite(page.ini().Write(kSection, u"bplogUserEnableTraceLevel", custom ? u"true" : u"false"),
                          page.desktop());
    page.m_splitSize = SplitSizeValue(page.view().GetSelection(ids::kSplitSize));
  }
  // ".\config\Config.xml": the current folder is the host's, so tests can place the file.
  const std::filesystem::path file = platform::fs::ToNativePath(host_.currentFolder() + u"\\config\\Config.xml");
  // On a write, the page's fields and the ini entry are already set when this or the next return
  // is taken; only the file stays unchanged.
  if (!std::filesystem::exists(file)) {
    page.desktop().Message(u"Config.xml not exist", kCaption, MessageButtons::kOk);
    return;
  }
  platform::xml::Document document;
  if (!document.Load(file).ok()) {
    page.desktop().Message(u"load .configConfig.xml  failed", kCaption, MessageButtons::kOk);
    return;
  }
  const platform::xml::Node root = document.DocumentElement();
  // A document without a root element gives an empty list and so no pass. The loop variable is a
  // copy, so the SetText calls count on a node being a handle into the document.
  for (platform::xml::Node node : root ? root.ChildNodes() : std::vector<platform::xml::Node>{}) {
    if (node.Type() != platform::xml::NodeType::kElement) continue;
    const std::u16string name = node.Name();
    if (name == u"TraceDir") {
      if (write) node.SetText(page.m_traceDir);
      else page.m_traceDir = node.Text();
    } else if (name == u"TraceAppLogSize") {
      // Split size and split switch go one way, from page to file; a read leaves the page's split
      // size alone.
      if (write) node.SetText(page.m_splitSize);
    } else if (name == u"EnableTraceLogSplit") {
      if (write) node.SetText(u"true");
    } else if (name == u"TraceLevel") {
      if (write) node.SetText(page.m_traceLevel);
      else page.m_traceLevel = node.Text();
    } else if (name == u"SetTraceCommand") {
      if (write) {
        // Only a custom command is remembered, so collecting with the default level does not
        // overwrite the one the user typed earlier.
        if (custom) {
          page.ini().CheckWrite(page.ini().Write(kSection, u"bplogSendCommand", page.m_traceCommand), page.desktop());
        }
        node.SetText(page.m_traceCommand);
      } else {
        page.m_traceCommand =
            custom ? page.ini().Read(kSection, u"bplogSendCommand", kCommandCapacity) : kDefaultTraceCommand;
      }
    } else if (name == u"EnableTraceLevel") {
      if (write) {
        node.SetText(page.m_traceLevelEnabled);
      } else {
        // The value comes from the ini and not from this element, whose presence only triggers the
        // read. Any text but "false" counts as custom: it selects entry 1 and shows the command
        // controls, while "false" selects entry 0 and hides them.
        page.m_traceLevelEnabled = page.ini().Read(kSection, u"bplogUserEnableTraceLevel", kCommandCapacity);
        const bool userLevel = page.m_traceLevelEnabled != u"false";
        page.view().Show(ids::kConfigXsystrace, userLevel);
        page.view().SetSelection(ids::kLogLevel, userLevel ? kCustomLevel : 0);
      }
    }
  }
  // One save after the loop puts all changes in the file together; a read pass never writes it.
  if (write && !document.Save(file).ok()) {
    page.desktop().Message(u"save .configConfig.xml failed", kCaption, MessageButtons::kOk);
  }
}

}  // namespace quorvane
