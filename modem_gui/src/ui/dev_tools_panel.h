// The modem tools page's window: its controls with their dialog ids, captions and colours in the
// three groups; events go to the page's logic.
#pragma once

#include <wx/panel.h>

namespace quorvane {

class DevToolsPage;

class DevToolsPanel final : public wxPanel {
 public:
  explicit DevToolsPanel(wxWindow* parent);
  void Bind(DevToolsPage& page);
};

}  // namespace quorvane
