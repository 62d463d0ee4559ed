// The capture steps that START and STOP run: the modem side (core-dump monitor, background
// trace, trace settings) and the operating-system side (start and stop batches, the WWAN stop
// thread). They act on the page through its state and controls.
#pragma once

#include <string>

namespace quorvane {

class LogPage;

class ICaptureSteps {
 public:
  virtual ~ICaptureSteps() = default;
  // Sets the page's service-running mark and shows or hides the service text.
  virtual void CheckModemService(LogPage& page) = 0;
  virtual void StartCoreDumpMonitor(LogPage& page, const std::u16string& logFolder) = 0;
  virtual void StartBackgroundTrace(LogPage& page, const std::u16string& logFolder) = 0;
  virtual void SyncTraceConfig(LogPage& page, bool write) = 0;
  // Ends with LogPage::StartBatchLaunched once the batch runs (or restores START on failure).
  virtual void WriteAndRunStartBatch(LogPage& page) = 0;
  virtual void StartWwanStopThread(LogPage& page) = 0;
  // False when the stop batch cannot be made (it has said so); else ends with
  // LogPage::StopBatchLaunched.
  virtual bool WriteAndRunStopBatch(LogPage& page) = 0;
};

}  // namespace quorvane
