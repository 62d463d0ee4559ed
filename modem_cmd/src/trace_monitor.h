// mstart: the background modem trace through the trace library, kept running until the desktop
// tool sets bplogIsRunning of [logDialogConfig] in tool.ini to 0.
#pragma once

#include <atomic>
#include <string>

#include "modem_cmd/src/output.h"
#include "modem_cmd/src/pauses.h"

namespace quorvanecmd {

class TraceMonitor {
 public:
  // `folder`: the working folder as a Windows path text; ".\config" and ".\tool.ini" lie in it.
  TraceMonitor(Output& output, std::string folder, const Pauses& pauses, SleepFunction sleep)
      : m_Output(output), m_Folder(std::move(folder)), m_Pauses(pauses), m_Sleep(std::move(sleep)) {}

  // Runs the trace thread and waits until it clears the running flag. False when the trace never
  // started because the configuration did not load.
  bool Run();

 private:
  void TraceMonitorThread();
  // The value of bplogIsRunning; false when it cannot be read.
  bool ReadBplogIsRunning(int* value) const;

  Output& m_Output;
  std::string m_Folder;
  Pauses m_Pauses;
  SleepFunction m_Sleep;
  // Set by the main thread before the trace thread starts; cleared only by the trace thread.
  std::atomic<bool> m_bTraceRunning{false};
  std::atomic<bool> m_bConfigLoaded{false};
};

}  // namespace quorvanecmd
