// The log page's features that it builds but never offers: the MBIM route of the modem log with
// its AT-port probe, the AT+CCLK button and the TraceView option. Their controls stay hidden and
// the route's switch stays off, so only a caller that sets them (a test) reaches this code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "modem_gui/src/log/hidden/serial_port_search.h"
#include "modem_gui/src/shell/public_data.h"
#include "modem_gui/src/tools/desktop_mbim_module.h"
#include "modem_gui/src/tools/tools_host.h"

namespace quorvane {

class LogPage;

namespace hidden_timers {
inline constexpr int kRouteStart = 71;
inline constexpr int kProbeNext = 72;
inline constexpr int kProbeRead = 73;
}  // namespace hidden_timers

class HiddenFeatures {
 public:
  using PortEnumeration = std::function<std::vector<SSerInfo>()>;
  HiddenFeatures(LogPage& page, DesktopMbimModule& mbim, PublicData& shared, ToolsHost host,
                 PortEnumeration enumerate = EnumSerialPorts);

  // START with "BP log over DSS" ticked while the page's route switch is set.
  void StartMbimRoute();
  // The route's timers; false for any other id.
  bool OnTimer(int id);
  void OnAtCclk();
  void OnTraceView();

  // The TraceView lines of the capture's batch files; empty while the box is unticked. The start
  // line names a new log and keeps its name in tool.ini for the stop line.
  std::u16string StartBatchLine(const std::u16string& osFolder);
  std::u16string StopBatchLine();

  std::vector<std::u16string> m_comPorts;
  int m_probeIndex = 0;
  bool m_probeFound = false;
  std::u16string m_probePort;
  std::vector<std::u16string> m_pdbFiles;
  bool m_cclkBusy = false;

 private:
  void ProbeNextPort();
  void ReadProbeAnswer();

  LogPage& page_;
  DesktopMbimModule& mbim_;
  PublicData& shared_;
  ToolsHost host_;
  PortEnumeration enumerate_;
};

}  // namespace quorvane
