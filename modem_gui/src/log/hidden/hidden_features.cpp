/*
 * Drives the MBIM route as a chain of timers: StartMbimRoute runs two buttons of the module and
 * arms the first timer, whose tick collects the COM numbers and starts the probing. Each probe
 * runs the AT tool on one port, and another timer reads the tool's log afterwards; a line with '<'
 * ends the probing. The AT+CCLK handler uses the same tool and log to set the modem's clock. The
 * TraceView part keeps the chosen symbol files and turns them into lines for the start and stop
 * batches.
 */
#include "modem_gui/src/log/hidden/hidden_features.h"

#include <sstream>

#include "modem_gui/src/log/hidden/trace_view.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/log/page_functions.h"
#include "modem_gui/src/tools/dobrisk_log.h"
#include "platform/text/codec.h"
#include "platform/text/format.h"

namespace quorvane {

namespace timers = hidden_timers;

namespace {

constexpr const char16_t* kCaption = u"Quorvane";
constexpr int kBetweenButtonsMs = 500;
constexpr unsigned kRouteStartMs = 10000;
constexpr unsigned kProbeEveryMs = 8000;
// Must stay below kProbeEveryMs, so that one port's answer is read before the next port's run
// starts.
constexpr unsigned kProbeReadAfterMs = 6000;

// The modem's clock as AT+CCLK takes it, between backslash-quotes so that the quotes reach the
// AT tool through its command line.
std::string CclkTime(std::chrono::system_clock::time_point when) {
  return "\\\"" + NarrowLowByte(LocalTimeText(when, "%y/%m/%d,%H:%M:%S+0")) + "\\\"";
}

bool AnyLineHolds(const std::string& log, char wanted) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.find(wanted) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

HiddenFeatures::HiddenFeatures(LogPage& page, DesktopMbimModule& mbim, PublicData& shared, ToolsHost host,
                               PortEnumeration enumerate)
    : page_(page), mbim_(mbim), shared_(shared), host_(std::move(host)), enumerate_(std::move(enumerate)) {}

void HiddenFeatures::StartMbimRoute() {
  mbim_.ClearCustomLine();  // the default USB profile, whatever tool.ini holds
  // When this button fails, BUTTON_3 is not run and no timer is set, so the route ends here.
  if (!mbim_.RunButton("BUTTON_2")) {
    page_.desktop().Message(u"No MBIM interface!", kCaption, MessageButtons::kOk);
    return;
  }
  host_.sleep(kBetweenButtonsMs);
  mbim_.RunButton("BUTTON_3");
  page_.desktop().SetTimer(timers::kRouteStart, kRouteStartMs);
}

bool HiddenFeatures::OnTimer(int id) {
  switch (id) {
    case timers::kRouteStart:
      // Timers repeat until they are killed, so a step that is to run once kills its own timer
      // first.
      page_.desktop().KillTimer(id);
      m_comPorts = SearchComPorts(enumerate_());
      m_probeIndex = 0;
      m_probeFound = false;
      // The first probe comes one full interval later: 10 + 8 = 18 seconds after the route timer
      // was set, with its answer read at 24 and the second probe at 26.
      page_.desktop().SetTimer(timers::kProbeNext, kProbeEveryMs);
      return true;
    case timers::kProbeNext:
      ProbeNextPort();
      return true;
    case timers::kProbeRead:
      page_.desktop().KillTimer(id);
      ReadProbeAnswer();
      return true;
    default:
      return false;
  }
}

// Tries one port per tick and moves the index on whether or not the port answers. A used-up or
// empty list stops the timer and leaves m_probeFound false. After a hit, m_probePort still names
// the port that answered, because no later probe overwrites it.
void HiddenFeatures::ProbeNextPort() {
  if (m_probeIndex >= static_cast<int>(m_comPorts.size())) {
    page_.desktop().KillTimer(timers::kProbeNext);
    return;
  }
  m_probePort = m_comPorts[static_cast<std::size_t>(m_probeIndex)];
  // The list holds bare numbers, so a port named "(COM7)" gives "Dobrisk.exe -c7 -aat+xgendata".
  host_.startHidden("Dobrisk.exe -c" + NarrowLowByte(m_probePort) + " -aat+xgendata", host_.currentFolder());
  page_.desktop().SetTimer(timers::kProbeRead, kProbeReadAfterMs);
  ++m_probeIndex;
}

void HiddenFeatures::ReadProbeAnswer() {
  std::string log;
  if (ReadDobriskLog(host_.currentFolder(), &log) && AnyLineHolds(log, '<')) {
    m_probeFound = true;
    page_.desktop().KillTimer(timers::kProbeNext);
  }
}

void HiddenFeatures::OnAtCclk() {
  if (m_cclkBusy) return;
  m_cclkBusy = true;
  const std::string commandLine = platform::text::Format("Dobrisk.exe -c%d -aat+cclk=", shared_.atPort) +
                                  CclkTime(page_.desktop().Now());
  const std::optional<DWORD> errors = host_.runAndWait(commandLine, host_.currentFolder());
  // A run that never started, or whose command failed, leaves no answer of this run to read.
  std::string log;
  if (!errors || !ReadDobriskLog(host_.currentFolder(), &log)) {
    page_.desktop().Message(u"Set AT+CCLK Error!", kCaption, MessageButtons::kOk);
    return;
  }
  // The modem's own OK: the tool's verdict line "Expect OK: FAILED!" holds the letters too.
  const bool set = *errors == 0 && LogHoldsOk(log);
  page_.desktop().Message(set ? u"at+cclk command send success!" : u"at+cclk command send failed!", kCaption,
                          MessageButtons::kOk);
  m_cclkBusy = false;
}

// Ticking the box asks for the symbol files; choosing none takes the tick back, so a box left
// ticked here goes with a non-empty list. Unticking keeps the old list, which has no effect
// because both batch lines look at the box first.
void HiddenFeatures::OnTraceView() {
  if (!page_.view().IsChecked(log_page::kTraceView)) return;
  m_pdbFiles.clear();
  // The picker may be unset, which counts as choosing nothing.
  if (host_.choosePdbFiles) {
    if (std::optional<std::vector<std::u16string>> chosen = host_.choosePdbFiles()) m_pdbFiles = std::move(*chosen);
  }
  if (m_pdbFiles.empty()) page_.view().SetChecked(log_page::kTraceView, false);
}

std::u16string HiddenFeatures::StartBatchLine(const std::u16string& osFolder) {
  if (!page_.view().IsChecked(log_page::kTraceView)) return {};
  // The name holds the time to the second and could not be worked out again at STOP, so it has to
  // be stored.
  const std::u16string name = TraceViewLogName(page_.desktop().Now());
  page_.ini().CheckWrite(page_.ini().Write(u"logDialogConfig", u"traceviewLog", name), page_.desktop());
  return TraceViewStartLine(name, osFolder, m_pdbFiles);
}

std::u16string HiddenFeatures::StopBatchLine() {
  if (!page_.view().IsChecked(log_page::kTraceView)) return {};
  // The stored name is 15 + 13 = 28 characters long, well within this capacity.
  return TraceViewStopLine(page_.ini().Read(u"logDialogConfig", u"traceviewLog", 80));
}

}  // namespace quorvane
