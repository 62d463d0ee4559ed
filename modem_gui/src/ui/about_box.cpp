/*
 * Builds the about box in its constructor: icon and notice side by side, OK centred below, then
 * the sizes worked out from the notice's text. OK, Enter and Escape all end the modal loop with
 * the same result, so a caller cannot tell them apart.
 */
#include "modem_gui/src/ui/about_box.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include "modem_gui/src/shell/about_text.h"
#include "modem_gui/src/ui/app_icon.h"
#include "modem_gui/src/ui/fitting_text.h"
#include "modem_gui/src/ui/page_fonts.h"
#include "modem_gui/src/ui/wx_dialog_view.h"

namespace quorvane {

namespace {

const wxColour kBackground(248, 248, 255);
// Wide enough for the notice's longest line at the dialog font.
constexpr int kTextWidth = 420;

}  // namespace

AboutBox::AboutBox(wxWindow* parent) : wxDialog(parent, kAboutDialog, "About Quorvane") {
  SetFont(DialogFont());
  SetBackgroundColour(kBackground);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(this, kAboutIcon, AppIcon()), 0, wxALL, 12);
  auto* text = new FittingText(this, kAboutText, wxTE_MULTILINE, GetFont());
  text->SetMinSize(wxSize(kTextWidth, -1));
  text->ChangeValue(ToWx(AboutText()));
  row->Add(text, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 12);
  auto* ok = new wxButton(this, kAboutOk, "OK");
  ok->SetBackgroundColour(kBackground);
  ok->SetDefault();
  auto* layout = new wxBoxSizer(wxVERTICAL);
  layout->Add(row, 1, wxEXPAND);
  layout->Add(ok, 0, wxALIGN_CENTER | wxBOTTOM, 12);
  SetSizer(layout);
  // The edit's height follows its text at the width it was given.
  text->SetSize(wxSize(kTextWidth, -1));
  text->Refit();
  // Comes after Refit, since the dialog takes its size from the text's settled height.
  Fit();
  ok->SetFocus();
  // The button has its own id rather than wxID_OK, so wxDialog's built-in closing does not apply
  // to it.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, kAboutOk);
  Bind(wxEVT_CHAR_HOOK, &AboutBox::OnCharHook, this);
}

// The hook sees a key before the focused control does, so Enter closes the box even from the
// multiline edit. Other keys are skipped on to the control.
void AboutBox::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) {
    EndModal(wxID_OK);
    return;
  }
  event.Skip();
}

}  // namespace quorvane
