// The "Config USB profile" dialog: generates the customised USB-profile AT command from the
// type, the vendor and product ids and the ACM count, starting from the one tool.ini keeps.
#pragma once

#include <optional>
#include <string>

#include "modem_gui/src/shell/tool_ini.h"
#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

// What a stored command says of the boxes: the fourth field from its end is the vendor id, the
// second the product id; the ACM count stands between "MBIM" and "ACM", the type between
// "USBPOW_ID_" and the function list.
struct StoredUsbProfile {
  std::u16string vendorId;
  std::u16string productId;
  std::u16string acmCount;
  bool ssic = false;
};
// nullopt when the command (from tool.ini, perhaps edited by hand) has too few fields to read.
std::optional<StoredUsbProfile> ParseStoredUsbProfile(const std::u16string& command);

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
  IDialogView& view_;
  IDesktop& desktop_;
  const ToolIni& ini_;
  std::u16string acmCount_;
  std::u16string command_;
};

}  // namespace quorvane
