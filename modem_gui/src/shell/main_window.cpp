#include "modem_gui/src/shell/main_window.h"

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/shell/shown_path.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "modem_gui/src/tools/dev_tools_page.h"
#include "platform/error/last_error.h"
#include "platform/text/codec.h"

namespace quorvane {

namespace {

constexpr const char16_t* kSection = u"logDialogConfig";
constexpr const char16_t* kCaption = u"Quorvane";
constexpr unsigned kValueCapacity = 80;

}  // namespace

std::u16string ToolIniPath(const std::u16string& currentFolder) {
  return currentFolder.substr(0, 255) + u"\\tool.ini";
}

void MainWindow::OnInitDialog() {
  const ToolIni::UserAction opening(ini_);
  if (!ini_.IsCurrentVersion()) ini_.CheckWrite(ini_.WriteDefaults(), desktop_);
  logPage_.OnInitDialog();
}

void MainWindow::OnTreeSelection(const std::u16string& entry) {
  if (entry == u"DEVTOOLS") {  // no entry in the tree carries this text
    if (toolsPage_ == nullptr) return;
    logPage_.view().Show(log_page::kDialog, false);
    toolsPage_->Refresh();
    toolsPage_->view().Show(dev_tools::kDialog, true);
    return;
  }
  logPage_.RefreshState();
  logPage_.view().Show(log_page::kDialog, true);
  logPage_.CheckLogPath();
  if (toolsPage_ != nullptr) toolsPage_->view().Show(dev_tools::kDialog, false);
}

bool MainWindow::OnClose() {
  {
    const ToolIni::UserAction closing(ini_);
    logPage_.SaveOptions();
    if (ini_.ReadNumber(kSection, u"isStart", kValueCapacity) != 1) {
      EndPrograms();
      return true;
    }
  }
  if (desktop_.Message(u"Do you wan to stop trace ?", kCaption, MessageButtons::kYesNo) != kIdYes) return false;
  // The answer is an action of its own: what it cannot do is told, whatever closing told.
  const ToolIni::UserAction stopping(ini_);
  // A trace that could not be told to stop keeps the window, so it is not left running unseen.
  if (!logPage_.OnStop()) return false;
  // Nothing the tool started keeps writing logs after its window has gone, even when STOP could
  // do nothing (its folder was gone).
  EndPrograms();
  return true;
}

void MainWindow::EndPrograms() {
  const ToolIni::UserAction action(ini_);
  logPage_.OnExit();
  const std::vector<std::u16string> left = desktop_.EndRunningPrograms();
  if (left.empty()) {
    // Nothing of a collection runs any more.
    if (ini_.ReadNumber(kSection, u"isStart", kValueCapacity) != 0) {
      ini_.CheckWrite(ini_.Write(kSection, u"isStart", u"0"), desktop_);
    }
    return;
  }
  std::u16string names;
  for (const std::u16string& name : left) names += (names.empty() ? u"" : u", ") + name;
  desktop_.Message(u"Quorvane could not stop these programs it started; they still run: " + names + u".", kCaption,
                   MessageButtons::kOk);
}

void MainWindow::OnCloseWithoutAsking() {
  const ToolIni::UserAction action(ini_);
  logPage_.SaveOptions();
  EndPrograms();
}

void MainWindow::OnHelp() {
  const std::u16string file = u".\\help\\mm.chm";
  if (desktop_.OpenDocument(file)) return;
  const DWORD error = platform::error::GetLastError();
  std::u16string reason = platform::error::MessageText(error);
  while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
  desktop_.Message(u"The help file " + ShownPath(file) + u" cannot be opened: " + reason + u" (error " +
                       platform::text::Utf8ToUtf16(std::to_string(error)) + u")",
                   kCaption, MessageButtons::kOk);
}

void MainWindow::OnEndSession() {
  const ToolIni::UserAction action(ini_);
  logPage_.SaveOptions();
  ini_.CheckWrite(ini_.Write(kSection, u"isStart", u"0"), desktop_);
}

}  // namespace quorvane
