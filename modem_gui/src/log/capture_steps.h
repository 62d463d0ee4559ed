// The capture steps that START and STOP run: the modem side (core-dump monitor, background
// trace, trace settings) and the operating-system side (start and stop batches, the WWAN stop
// thread, the packaging's outcome). They act on the page through its state and controls.
#pragma once

#include <string>

namespace quorvane {

class LogPage;

enum class StopBatchResult {
  kLaunched,
  // The stop batch could not be made or started; the page stays as it was.
  kNotRun,
  // The modem trace could not be told to stop: nothing was stopped, the collection goes on.
  kTraceStillRunning,
};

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
  // Each outcome but kLaunched has been told; kLaunched ends with LogPage::StopBatchLaunched.
  virtual StopBatchResult WriteAndRunStopBatch(LogPage& page) = 0;
  // Once the stop batch has ended, tells when the archive it was to make was not made; true when
  // there is nothing more to wait for.
  virtual bool CheckPackaging(LogPage& page) = 0;
};

}  // namespace quorvane
