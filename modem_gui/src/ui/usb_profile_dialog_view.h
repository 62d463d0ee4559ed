// The "Config USB profile" dialog's window, shown modally over the tools page.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <optional>

#include "modem_gui/src/shell/tool_ini.h"
#include "modem_gui/src/tools/tools_host.h"
#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

class UsbProfileDialogWindow final : public wxDialog {
 public:
  explicit UsbProfileDialogWindow(wxWindow* parent);
};

// Shows the dialog over `parent` with its logic; what OK gives back, nullopt for Cancel.
// `whileShown` runs once the dialog is up (a smoke test drives it from there; the program passes
// nothing).
std::optional<UsbProfileChoice> ShowUsbProfileDialog(wxWindow* parent, IDesktop& desktop, const ToolIni& ini,
                                                     const std::function<void(UsbProfileDialogWindow&)>& whileShown = {});

}  // namespace quorvane
