/*
 * Lets dialog logic read and change wxWidgets controls by number. Each method looks the id up
 * through Find and, where it needs a certain kind of control, checks the type with dynamic_cast.
 * An id that is missing or belongs to another kind is no error: reads give an empty text, false or
 * -1, and writes do nothing. Text crosses between UTF-16 and wxString by way of UTF-8.
 */
#include "modem_gui/src/ui/wx_dialog_view.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>

#include "modem_gui/src/ui/fitting_text.h"
#include "platform/text/codec.h"

namespace quorvane {

wxString ToWx(const std::u16string& text) { return wxString::FromUTF8(platform::text::Utf16ToUtf8(text)); }
std::u16string FromWx(const wxString& text) { return platform::text::Utf8ToUtf16(text.utf8_string()); }

// The window itself is tried first, so a page can be enabled, shown or hidden through its own
// view. The result is null when no control has the id.
wxWindow* WxDialogView::Find(int id) const {
  // A page's own window answers for its dialog id.
  if (parent_->GetId() == id) return parent_;
  return parent_->FindWindow(id);
}

std::u16string WxDialogView::GetText(int id) const {
  wxWindow* control = Find(id);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) return FromWx(edit->GetValue());
  return control != nullptr ? FromWx(control->GetLabel()) : std::u16string();
}

// ChangeValue sends no text event, so handlers for the user's typing do not run. In a single-line
// edit "ab\r\ncd" becomes "ab"; without a break, find_first_of gives npos and substr keeps the
// whole text.
void WxDialogView::SetText(int id, const std::u16string& text) {
  wxWindow* control = Find(id);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
    // A single-line edit has no second line to show: a line break would be drawn as a glyph.
    edit->ChangeValue(ToWx(edit->IsMultiLine() ? text : text.substr(0, text.find_first_of(u"\r\n"))));
    if (auto* fitting = dynamic_cast<FittingText*>(edit)) fitting->Refit();
  } else if (control != nullptr) {
    control->SetLabel(ToWx(text));
  }
}

bool WxDialogView::IsChecked(int id) const {
  auto* box = dynamic_cast<wxCheckBox*>(Find(id));
  return box != nullptr && box->GetValue();
}

void WxDialogView::SetChecked(int id, bool checked) {
  if (auto* box = dynamic_cast<wxCheckBox*>(Find(id))) box->SetValue(checked);
}

bool WxDialogView::IsEnabled(int id) const {
  wxWindow* control = Find(id);
  // The control's own state: IsEnabled would also give false while a parent window is disabled.
  return control != nullptr && control->IsThisEnabled();
}

void WxDialogView::Enable(int id, bool enabled) {
  if (wxWindow* control = Find(id)) control->Enable(enabled);
}

bool WxDialogView::IsShown(int id) const {
  wxWindow* control = Find(id);
  return control != nullptr && control->IsShown();
}

void WxDialogView::Show(int id, bool shown) {
  if (wxWindow* control = Find(id)) {
    control->Show(shown);
    // Laid out again so that the sizers close the gap of a hidden control or make room for a shown
    // one. The page's own place is its parent's concern.
    if (control != parent_) parent_->Layout();
  }
}

void WxDialogView::SetItems(int id, const std::vector<std::u16string>& items) {
  if (auto* list = dynamic_cast<wxChoice*>(Find(id))) {
    // Clearing also drops the selection, so a caller that wants an entry selected sets it after
    // the items.
    list->Clear();
    for (const std::u16string& item : items) list->Append(ToWx(item));
  }
}

int WxDialogView::GetSelection(int id) const {
  auto* list = dynamic_cast<wxChoice*>(Find(id));
  return list != nullptr ? list->GetSelection() : -1;
}

void WxDialogView::SetSelection(int id, int index) {
  if (auto* list = dynamic_cast<wxChoice*>(Find(id))) list->SetSelection(index);
}

void WxDialogView::SetProgress(int id, int position) {
  if (auto* bar = dynamic_cast<wxGauge*>(Find(id))) bar->SetValue(position);
}

}  // namespace quorvane
