// The log page's handlers of the modem trace settings (level, split size, the custom command
// dialog) and of the core-dump box. Each change is written back to tool.ini and the
// configuration file at once, so the command-line modem tool finds it at the next START.
#include "modem_gui/src/dialogs/command_dialog.h"
#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace ids = log_page;

namespace {

constexpr int kCustomLevel = 1;

}  // namespace

void LogPage::OnBnClickedCoredump() {
  steps_.CheckModemService(*this);
  if (!m_serviceRunning) return;
  view_.SetChecked(ids::kCoredumpLog, false);
  desktop_.Message(u"Service is running ,need not use core dump function", u"Quorvane", MessageButtons::kOk);
}

void LogPage::OnBnClickedConfigXsystrace() {
  const ToolIni::UserAction action(ini_);
  history_.WriteLine("modemLog Config IMEI Button  \n");
  ConfigBPlogComandDialog dialog(ini_, history_);
  const int result = showCommandDialog_ ? showCommandDialog_(dialog) : command_dialog::kCancel;
  if (result == command_dialog::kSave) {
    m_traceCommand = dialog.command();
    history_.WriteLine("OnBnClickedButtonsendcommand  \n");
    history_.WriteLine(platform::text::Utf16ToUtf8(m_traceCommand) + " \n");
  }
  // Written after CANCEL too: the page's command and choices go to the file as they stand.
  steps_.SyncTraceConfig(*this, true);
}

void LogPage::OnCbnSelchangeLogLevel() {
  const ToolIni::UserAction action(ini_);
  const bool custom = view_.GetSelection(ids::kLogLevel) == kCustomLevel;
  view_.Show(ids::kConfigXsystrace, custom);
  view_.Enable(ids::kConfigXsystrace, custom);
  if (custom) OnBnClickedConfigXsystrace();
  steps_.SyncTraceConfig(*this, true);
}

void LogPage::OnCbnSelchangeSplitSize() {
  const ToolIni::UserAction action(ini_);
  steps_.SyncTraceConfig(*this, true);
}

}  // namespace quorvane
