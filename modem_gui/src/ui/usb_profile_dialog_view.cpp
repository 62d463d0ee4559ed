/*
 * Shows a modal dialog for a USB profile and returns the ACM count and command it ends with. The
 * window class only lays out controls under their ids; UsbProfileDialog holds the logic and
 * reaches them through a WxDialogView. ShowUsbProfileDialog joins the three, fills the controls
 * through OnInitDialog, routes two buttons to the logic and leaves OK and Cancel to wxDialog's own
 * handling. The result is read from the logic object after the modal loop has ended.
 */
#include "modem_gui/src/ui/usb_profile_dialog_view.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "modem_cmd/src/usb_profile_payload.h"
#include "modem_gui/src/tools/dev_tools_ids.h"
#include "modem_gui/src/tools/usb_profile_dialog.h"
#include "modem_gui/src/ui/wx_dialog_view.h"

namespace quorvane {

namespace ids = usb_profile_dialog;

UsbProfileDialogWindow::UsbProfileDialogWindow(wxWindow* parent)
    : wxDialog(parent, ids::kDialog, "Config USB profile") {
  SetBackgroundColour(wxColour(248, 248, 255));
  auto* layout = new wxBoxSizer(wxVERTICAL);
  auto* fields = new wxFlexGridSizer(2, wxSize(8, 4));
  // Adds one label and one control, which fill the grid's two columns; the calls below therefore
  // set the order of the rows.
  auto row = [&](const char* label, wxWindow* control) {
    fields->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(control, 1, wxEXPAND);
  };
  row("Type:", new wxChoice(this, ids::kType));
  row("VID:", new wxTextCtrl(this, ids::kVendorId));
  row("PID:", new wxTextCtrl(this, ids::kProductId));
  row("ACM count:", new wxTextCtrl(this, ids::kAcmCount));
  fields->AddGrowableCol(1);
  layout->Add(fields, 0, wxEXPAND | wxALL, 8);
  layout->Add(new wxTextCtrl(this, ids::kCommand, wxEmptyString, wxDefaultPosition, wxSize(520, 60),
                             wxTE_MULTILINE | wxTE_READONLY),
              0, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, ids::kGenerate, "Generate"), 0, wxALL, 4);
  buttons->Add(new wxButton(this, ids::kBackToDefault, "Back to default"), 0, wxALL, 4);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 4);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 4);
  layout->Add(buttons, 0, wxEXPAND | wxALL, 4);
  // The buttons were handed straight to the sizer without keeping a pointer, so they are found
  // again by id.
  FindWindow(ids::kGenerate)->SetToolTip("Generate AT command according above parameters.");
  FindWindow(ids::kBackToDefault)
      ->SetToolTip("Back to default: PID " + quorvanecmd::UsbId(quorvanecmd::kDefaultProductId) + ", VID " +
                   quorvanecmd::UsbId(quorvanecmd::kDefaultVendorId) + ", SSIC 3ACM");
  SetSizerAndFit(layout);
  // Enter and Escape never end the dialog: only its OK and Cancel buttons do.
  Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // A key that is not skipped goes no further, so Enter does not press a focused button either.
    if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER && key != WXK_ESCAPE) event.Skip();
  });
}

std::optional<UsbProfileChoice> ShowUsbProfileDialog(wxWindow* parent, IDesktop& desktop, const ToolIni& ini,
                                                     const std::function<void(UsbProfileDialogWindow&)>& whileShown) {
  // The order of these three matters: each refers to the one before it, and they are destroyed in
  // reverse, so neither the logic nor the view outlives the window.
  UsbProfileDialogWindow window(parent);
  WxDialogView view(&window);
  UsbProfileDialog dialog(view, desktop, ini);
  dialog.OnInitDialog();
  window.Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.OnGenerate(); }, ids::kGenerate);
  window.Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.OnBackToDefault(); }, ids::kBackToDefault);
  if (whileShown) {
    // Once the dialog has been drawn, so that what the caller sees is what a user would.
    auto drawn = std::make_shared<bool>(false);
    // A window is painted many times; the shared flag lets only the first paint schedule the call.
    window.Bind(wxEVT_PAINT, [&window, &whileShown, drawn](wxPaintEvent& event) {
      event.Skip();
      if (*drawn) return;
      *drawn = true;
      // CallAfter puts the call off until the paint handler has returned. The references stay
      // valid because ShowModal below keeps this function's frame alive.
      window.CallAfter([&window, &whileShown] { whileShown(window); });
    });
  }
  if (window.ShowModal() != wxID_OK) return std::nullopt;
  return UsbProfileChoice{dialog.acmCount(), dialog.command()};
}

}  // namespace quorvane
