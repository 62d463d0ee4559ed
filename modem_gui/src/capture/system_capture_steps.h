// The capture steps of the tool: the operating-system side through the start and stop batch
// files and the WWAN trace, and the modem side through the command-line modem tool, the core-dump
// monitor and the trace settings of the configuration file.
#pragma once

#include <thread>

#include "modem_gui/src/capture/capture_host.h"
#include "modem_gui/src/log/capture_steps.h"

namespace quorvane {

class SystemCaptureSteps final : public ICaptureSteps {
 public:
  explicit SystemCaptureSteps(CaptureHost host) : host_(std::move(host)) {}
  ~SystemCaptureSteps() override;

  void CheckModemService(LogPage& page) override;
  void StartCoreDumpMonitor(LogPage& page, const std::u16string& logFolder) override;
  void StartBackgroundTrace(LogPage& page, const std::u16string& logFolder) override;
  void SyncTraceConfig(LogPage& page, bool write) override;
  void WriteAndRunStartBatch(LogPage& page) override;
  void StartWwanStopThread(LogPage& page) override;
  StopBatchResult WriteAndRunStopBatch(LogPage& page) override;
  bool CheckPackaging(LogPage& page) override;

  // Waits for the WWAN stop thread, if one runs (it ends by itself within its pause).
  void JoinWwanStopThread();

 private:
  // The stop batch that packages the log folder, until its outcome was looked at.
  struct Packaging {
    std::unique_ptr<BatchRun> run;
    std::size_t line = 0;        // the packaging line's number in the batch
    std::u16string archive;      // Windows path text
    std::u16string logFolder;    // unquoted
  };

  std::u16string BatchPath(const char16_t* name) const;
  // The stop action of the background trace: the command-line modem tool ends on the ini mark.
  // False when a trace that this page started could not be told (it has said so).
  bool StopBackgroundTrace(LogPage& page);
  // After a modem-side program was started hidden: the page goes on as if it ran, so a program
  // that could not even be started is told at once rather than found out from an empty folder
  // afterwards.
  static void TellIfNotStarted(LogPage& page, bool started, const char16_t* program);

  CaptureHost host_;
  std::thread wwanStopThread_;
  Packaging packaging_;
};

}  // namespace quorvane
