/*
 * Builds a modal message box and returns the id of the button that ended it. ShowMessageBox makes
 * the dialog, whose constructor measures and wraps the text, lays out icon, label and buttons, and
 * binds the handlers; ShowModal then runs until one of them calls EndModal. The text is wrapped
 * before the sizers are fitted, so the window takes its size from the finished rows. The kind of
 * buttons is kept in the dialog because the close and key handlers answer differently for a
 * question.
 */
#include "modem_gui/src/ui/message_box.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>

#include "modem_gui/src/dialogs/message_text.h"
#include "modem_gui/src/ui/app_icon.h"
#include "modem_gui/src/ui/page_fonts.h"
#include "modem_gui/src/ui/wx_dialog_view.h"

namespace quorvane {

namespace {

constexpr int kIconSize = 32;
constexpr int kMargin = 12;
// The text's width when no word needs more.
constexpr int kUsualTextWidth = 420;

// The theme's information icon; drawn (a blue disc with a white "i") where the theme has none.
wxBitmap InformationIcon() {
  const wxBitmap themed = wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX, wxSize(kIconSize, kIconSize));
  if (themed.IsOk()) return themed;
  return DrawnIcon(kIconSize, [](wxDC& dc) {
    dc.DrawEllipse(0, 0, kIconSize, kIconSize);
    // The brush changes only after the disc is drawn, so the dot and the stem are filled white on
    // top of it.
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawEllipse(14, 6, 5, 5);
    dc.DrawRectangle(14, 13, 5, 13);
  });
}

// The widest the text may be: the screen's width less the icon, the margins and the frame.
int WidestText(const wxWindow* parent) {
  // With no parent, or a parent that is on no display, display 0 is used; wxNOT_FOUND is negative
  // and would be no valid index once cast.
  const int display = parent != nullptr ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
  const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  // Four margins: one on each side of the icon and of the label. A client area 1920 wide leaves
  // 1920 - 32 - 48 - 16 = 1824.
  return screen.width - kIconSize - 4 * kMargin - 16;
}

}  // namespace

MessageBoxDialog::MessageBoxDialog(wxWindow* parent, const std::u16string& text, const std::u16string& caption,
                                   MessageButtons buttons, MessageIcon icon)
    : wxDialog(parent, kMessageBoxDialog, ToWx(caption)), buttons_(buttons) {
  // Set before the children are made, so that they inherit the font and the label measures in the
  // font it is drawn in.
  SetFont(DialogFont());
  auto* label = new wxStaticText(this, kMessageBoxText, wxEmptyString);
  const MeasureText measure = [label](const std::u16string& piece) { return label->GetTextExtent(ToWx(piece)).x; };
  // The screen's limit wins over the longest word: with a limit of 1824, a widest word of 300
  // gives 420, one of 700 gives 700 and one of 2500 gives 1824.
  const int width = std::min(WidestText(parent), std::max(kUsualTextWidth, WidestWord(text, measure)));
  std::u16string wrapped;
  for (const std::u16string& row : WrapAtBlanks(text, width, measure)) wrapped += (wrapped.empty() ? u"" : u"\n") + row;
  // SetLabelText shows an ampersand as it is; SetLabel would take it for a mnemonic mark.
  label->SetLabelText(ToWx(wrapped));

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  if (icon == MessageIcon::kInformation) {
    row->Add(new wxStaticBitmap(this, kMessageBoxIcon, InformationIcon()), 0, wxALL, kMargin);
  }
  row->Add(label, 1, wxALIGN_CENTER_VERTICAL | wxALL, kMargin);
  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  const bool question = buttons == MessageButtons::kYesNo;
  wxButton* first = new wxButton(this, question ? kIdYes : kIdOk, question ? "&Yes" : "OK");
  buttonRow->Add(first, 0, wxALL, 4);
  if (question) buttonRow->Add(new wxButton(this, kIdNo, "&No"), 0, wxALL, 4);
  auto* layout = new wxBoxSizer(wxVERTICAL);
  layout->Add(row, 1, wxEXPAND);
  // 8 here and the 4 around each button add up to kMargin, which lines the buttons up with the
  // text's margin.
  layout->Add(buttonRow, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, kMargin - 4);
  SetSizerAndFit(layout);
  CentreOnParent();
  first->SetDefault();
  first->SetFocus();
  for (int id : {kIdOk, kIdYes, kIdNo}) Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
  // The title bar's close button answers as Escape does.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // A question has no neutral answer, so closing it is refused; only a close that cannot be
    // vetoed ends it, as No.
    if (buttons_ == MessageButtons::kYesNo && event.CanVeto()) {
      event.Veto();
    } else {
      EndModal(buttons_ == MessageButtons::kYesNo ? kIdNo : kIdOk);
    }
  });
  Bind(wxEVT_CHAR_HOOK, &MessageBoxDialog::OnCharHook, this);
}

void MessageBoxDialog::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // The button that has the focus, else the first.
    const wxWindow* focused = FindFocus();
    // FindFocus may return a window outside this box, hence the check of the parent. With the
    // focus on No, Enter gives kIdNo.
    const bool onButton = focused != nullptr && focused->GetParent() == this && dynamic_cast<const wxButton*>(focused);
    EndModal(onButton ? focused->GetId() : buttons_ == MessageButtons::kYesNo ? kIdYes : kIdOk);
    return;
  }
  if (key == WXK_ESCAPE) {
    if (buttons_ == MessageButtons::kOk) EndModal(kIdOk);
    // Returning without Skip consumes the key, so the toolkit's own Escape handling cannot end a
    // question.
    return;
  }
  event.Skip();
}

int ShowMessageBox(wxWindow* parent, const std::u16string& text, const std::u16string& caption,
                   MessageButtons buttons, MessageIcon icon) {
  MessageBoxDialog box(parent, text, caption, buttons, icon);
  return box.ShowModal();
}

}  // namespace quorvane
