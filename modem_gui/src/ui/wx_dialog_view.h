// The controls of a wxWidgets window addressed by their dialog ids.
#pragma once

#include <wx/window.h>

#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

// An IDialogView over one window. It borrows the window, which must outlive it, and keeps no
// control pointers or values: every call looks the control up afresh.
class WxDialogView final : public IDialogView {
 public:
  explicit WxDialogView(wxWindow* parent) : parent_(parent) {}

  std::u16string GetText(int id) const override;
  void SetText(int id, const std::u16string& text) override;
  bool IsChecked(int id) const override;
  void SetChecked(int id, bool checked) override;
  bool IsEnabled(int id) const override;
  void Enable(int id, bool enabled) override;
  bool IsShown(int id) const override;
  void Show(int id, bool shown) override;
  void SetItems(int id, const std::vector<std::u16string>& items) override;
  int GetSelection(int id) const override;
  void SetSelection(int id, int index) override;
  void SetProgress(int id, int position) override;

 private:
  wxWindow* Find(int id) const;
  wxWindow* parent_;
};

// These two are free functions because code without a view, such as the message box, converts its
// texts with them too.
wxString ToWx(const std::u16string& text);
std::u16string FromWx(const wxString& text);

}  // namespace quorvane
