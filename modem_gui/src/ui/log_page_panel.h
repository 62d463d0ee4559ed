// The log page's window: its controls with their dialog ids and captions, laid out in the page's
// three frames; events go to the page's logic.
#pragma once

#include <wx/panel.h>

namespace quorvane {

class LogPage;

class LogPagePanel final : public wxPanel {
 public:
  explicit LogPagePanel(wxWindow* parent);
  void Bind(LogPage& page);
};

}  // namespace quorvane
