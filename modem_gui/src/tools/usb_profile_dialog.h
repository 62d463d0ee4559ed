// The "Config USB profile" dialog: generates the customised USB-profile AT command from the
// type, the vendor and product ids and the ACM count, starting from the one tool.ini keeps.
#pragma once

#include <string>

#include "modem_gui/src/shell/tool_ini.h"
#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

class UsbProfileDialog {
 public:
  // `ini`: tool.ini of the current folder.
  UsbProfileDialog(IDialogView& view, IDesktop& desktop, const ToolIni& ini)
      : view_(view), desktop_(desktop), ini_(ini) {}

  void OnInitDialog();
  void OnGenerate();
  void OnBackToDefault();

  // What OK hands to the page.
  const std::u16string& acmCount() const { return acmCount_; }
  const std::u16string& command() const { return command_; }

 private:
  // Fills the boxes from a stored command; false when it has too few fields to read them from.
  bool LoadStored(const std::u16string& text);

  IDialogView& view_;
  IDesktop& desktop_;
  const ToolIni& ini_;
  std::u16string acmCount_;
  std::u16string command_;
};

}  // namespace quorvane
