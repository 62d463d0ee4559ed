/*
 * Puts the command dialog's logic into a wxWidgets window. The logic reaches the controls through
 * the nested view, which finds them by id. SAVE passes that view to the logic, while CANCEL and
 * the title bar's close end the dialog directly. Each change in the edit goes through the view's
 * length check, which remembers the last accepted text and restores it when a change is too long.
 */
#include "modem_gui/src/ui/command_dialog_window.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "modem_gui/src/ui/page_fonts.h"
#include "modem_gui/src/ui/wx_dialog_view.h"

namespace quorvane {

namespace ids = command_dialog;

namespace {

const wxColour kBackground(248, 248, 255);
// The window's size in dialog units: the client area at the dialog's font.
const wxSize kDialogUnits(293, 183);

}  // namespace

CommandDialogWindow::CommandDialogWindow(wxWindow* parent, ConfigBPlogComandDialog& logic)
    : wxDialog(parent, ids::kDialog, "config xsystrace", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      logic_(logic) {
  // Set before the controls are made and the size is converted: children inherit the font, and
  // dialog units are measured by it.
  SetFont(DialogFont());
  SetBackgroundColour(kBackground);

  auto* layout = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(this, wxID_STATIC, ToWx(u"at+xsystrace command\uFF1A "));
  label->SetBackgroundColour(kBackground);
  layout->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  auto* edit = new wxTextCtrl(this, ids::kCommand, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  layout->Add(edit, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (auto [id, caption] : {std::pair{ids::kSave, "SAVE"}, {ids::kCancel, "CANCEL"}}) {
    auto* button = new wxButton(this, id, caption);
    button->SetBackgroundColour(kBackground);
    buttons->Add(button, 0, wxLEFT, 8);
  }
  layout->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(layout);
  SetClientSize(ConvertDialogToPixels(kDialogUnits));

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.OnOK(view_); }, ids::kSave);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { view_.EndDialog(ids::kCancel); }, ids::kCancel);
  // The title bar's close button is CANCEL.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { view_.EndDialog(ids::kCancel); });
  Bind(wxEVT_CHAR_HOOK, &CommandDialogWindow::OnCharHook, this);
  edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { view_.AcceptChange(ids::kCommand); });

  // Comes last because the logic works on the controls by id, and they must exist by then.
  logic_.OnInitDialog(view_);
}

// The numeric pad's Enter is turned into Return, so the logic's check has one code to handle. A
// swallowed key is not skipped and so does not reach the edit.
void CommandDialogWindow::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode() == WXK_NUMPAD_ENTER ? WXK_RETURN : event.GetKeyCode();
  if (ConfigBPlogComandDialog::SwallowsKey(key)) return;
  event.Skip();
}

std::u16string CommandDialogWindow::View::GetText(int id) const {
  auto* edit = dynamic_cast<wxTextCtrl*>(window_.FindWindow(id));
  return edit != nullptr ? FromWx(edit->GetValue()) : std::u16string();
}

// ChangeValue raises no text event, so AcceptChange does not see this text; it is recorded here as
// accepted, whatever its length. Otherwise a later undo would bring back older text.
void CommandDialogWindow::View::SetText(int id, const std::u16string& text) {
  if (auto* edit = dynamic_cast<wxTextCtrl*>(window_.FindWindow(id))) {
    edit->ChangeValue(ToWx(text));
    accepted_[id] = text;
  }
}

void CommandDialogWindow::View::LimitText(int id, unsigned characters) {
  // The toolkit limits only single-line edits itself; AcceptChange keeps the limit of this one.
  limits_[id] = characters;
  // Text already in the edit becomes the accepted one, even if it is longer than the new limit.
  accepted_[id] = GetText(id);
}

bool CommandDialogWindow::View::AcceptChange(int id) {
  auto* edit = dynamic_cast<wxTextCtrl*>(window_.FindWindow(id));
  const auto limit = limits_.find(id);
  if (edit == nullptr) return false;
  std::u16string now = FromWx(edit->GetValue());
  // Text over the limit may still shrink or keep its length. With a limit of 10 and 12 accepted
  // characters, 11 stands and 13 is undone.
  if (limit != limits_.end() && now.size() > limit->second && now.size() > accepted_[id].size()) {
    // The toolkit is still inside its insertion: the text is put back once it has returned.
    window_.CallAfter([this, id, edit] {
      // Moves the caret back by as much as the text had grown. If 10 characters became 13 with the
      // caret at 8, it returns to 5; a caret at or below the growth goes to 0.
      const long insertion = edit->GetInsertionPoint();
      const long grown = static_cast<long>(edit->GetLastPosition()) - static_cast<long>(accepted_[id].size());
      edit->ChangeValue(ToWx(accepted_[id]));
      edit->SetInsertionPoint(insertion > grown ? insertion - grown : 0);
    });
    return false;
  }
  accepted_[id] = std::move(now);
  return true;
}

void CommandDialogWindow::View::EndDialog(int result) {
  // A dialog shown without its modal loop (the smoke test's) keeps the result too.
  window_.SetReturnCode(result);
  window_.EndDialog(result);
}

// `logic` is used by reference and stays the caller's, so it can still be asked after the window
// is gone. A result other than kSave counts as CANCEL.
int ShowCommandDialogWindow(wxWindow* parent, ConfigBPlogComandDialog& logic) {
  CommandDialogWindow window(parent, logic);
  return window.ShowModal() == ids::kSave ? ids::kSave : ids::kCancel;
}

}  // namespace quorvane
