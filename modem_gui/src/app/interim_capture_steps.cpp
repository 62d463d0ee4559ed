/*
 * Answers both START and STOP with the same message box and launches nothing; the modem service is
 * shown as not running without being queried.
 */
#include "modem_gui/src/app/interim_capture_steps.h"

#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"

namespace quorvane {

namespace {
constexpr const char16_t* kNotYet =
    u"Log collection is not available in this version: the operating-system and modem captures are not built yet.";
}

void InterimCaptureSteps::CheckModemService(LogPage& page) {
  page.m_serviceRunning = false;
  page.view().Show(log_page::kServiceText, false);
}

void InterimCaptureSteps::WriteAndRunStartBatch(LogPage& page) {
  page.desktop().Message(kNotYet, u"Quorvane", MessageButtons::kOk);
  // Nothing was started, so the page is given back at once for another START.
  page.RestoreStart();
}

bool InterimCaptureSteps::WriteAndRunStopBatch(LogPage& page) {
  page.desktop().Message(kNotYet, u"Quorvane", MessageButtons::kOk);
  return false;
}

}  // namespace quorvane
