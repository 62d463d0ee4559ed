// The capture steps this version of the tool offers: the modem service is looked for, and a
// collection says plainly that the operating-system and modem captures are not part of it yet.
#pragma once

#include "modem_gui/src/log/capture_steps.h"

namespace quorvane {

class InterimCaptureSteps final : public ICaptureSteps {
 public:
  void CheckModemService(LogPage& page) override;
  void StartCoreDumpMonitor(LogPage&, const std::u16string&) override {}
  void StartBackgroundTrace(LogPage&, const std::u16string&) override {}
  void SyncTraceConfig(LogPage&, bool) override {}
  void WriteAndRunStartBatch(LogPage& page) override;
  void StartWwanStopThread(LogPage&) override {}
  bool WriteAndRunStopBatch(LogPage& page) override;
};

}  // namespace quorvane
