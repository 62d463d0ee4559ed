// The program's message box: its caption, the information icon where the program gives one, the
// text (its lines wrapped at blanks only, so no path is broken across rows, in a box as wide as
// the longest path needs, up to the screen's width) and OK, or Yes and No. Enter presses the
// first button; Escape closes a box with OK as OK does, and does nothing in a question.
#pragma once

#include <wx/dialog.h>

#include <string>

#include "modem_gui/src/ui/dialog_view.h"

namespace quorvane {

inline constexpr int kMessageBoxDialog = 0x7F00;
inline constexpr int kMessageBoxIcon = 20;
inline constexpr int kMessageBoxText = 21;

class MessageBoxDialog final : public wxDialog {
 public:
  MessageBoxDialog(wxWindow* parent, const std::u16string& text, const std::u16string& caption,
                   MessageButtons buttons, MessageIcon icon);

 private:
  void OnCharHook(wxKeyEvent& event);

  MessageButtons buttons_;
};

// Shows the box modally: kIdOk, kIdYes or kIdNo.
int ShowMessageBox(wxWindow* parent, const std::u16string& text, const std::u16string& caption,
                   MessageButtons buttons, MessageIcon icon = MessageIcon::kInformation);

}  // namespace quorvane
