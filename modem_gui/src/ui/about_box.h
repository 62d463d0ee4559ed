// The about box (dialog 107): the version and the maker's notice in a read-only edit, the
// program's icon and OK; Enter and Escape close it as OK does.
#pragma once

#include <wx/dialog.h>

namespace quorvane {

inline constexpr int kAboutDialog = 107;
inline constexpr int kAboutText = 1040;
inline constexpr int kAboutIcon = 1084;
inline constexpr int kAboutOk = 1050;

class AboutBox final : public wxDialog {
 public:
  explicit AboutBox(wxWindow* parent);

 private:
  void OnCharHook(wxKeyEvent& event);
};

}  // namespace quorvane
