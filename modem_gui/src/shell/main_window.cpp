#include "modem_gui/src/shell/main_window.h"

#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "modem_gui/src/tools/dev_tools_page.h"

namespace quorvane {

std::u16string ToolIniPath(const std::u16string& currentFolder) {
  return currentFolder.substr(0, 255) + u"\\tool.ini";
}

void MainWindow::OnInitDialog() {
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
  logPage_.SaveOptions();
  if (ini_.ReadNumber(u"logDialogConfig", u"isStart", 80) == 1) {
    if (desktop_.Message(u"Do you wan to stop trace ?", u"Quorvane", MessageButtons::kYesNo) != kIdYes) return false;
    // A trace that could not be told to stop keeps the window, so it is not left running unseen.
    return logPage_.OnStop();
  }
  return true;
}

void MainWindow::OnEndSession() {
  logPage_.SaveOptions();
  ini_.CheckWrite(ini_.Write(u"logDialogConfig", u"isStart", u"0"), desktop_);
}

}  // namespace quorvane
