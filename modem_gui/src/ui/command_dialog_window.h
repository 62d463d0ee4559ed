// Dialog 115 "config xsystrace" as a window: the static text, the command edit and the SAVE and
// CANCEL buttons with their dialog ids, drawn on the log page's colours; its logic is
// ConfigBPlogComandDialog.
#pragma once

#include <wx/dialog.h>

#include <map>
#include <string>

#include "modem_gui/src/dialogs/command_dialog.h"

namespace quorvane {

class CommandDialogWindow final : public wxDialog {
 public:
  // Builds the window and runs the logic's OnInitDialog; ShowModal() then runs it.
  CommandDialogWindow(wxWindow* parent, ConfigBPlogComandDialog& logic);

 private:
  class View final : public ICommandDialogView {
   public:
    explicit View(CommandDialogWindow& window) : window_(window) {}
    std::u16string GetText(int id) const override;
    void SetText(int id, const std::u16string& text) override;
    void LimitText(int id, unsigned characters) override;
    void EndDialog(int result) override;

    // Undoes (once the toolkit's event has returned) a change that leaves the edit longer than
    // its limit and longer than before, as the system's edit refuses such typing; true when the
    // change stands.
    bool AcceptChange(int id);

   private:
    CommandDialogWindow& window_;
    std::map<int, unsigned> limits_;
    std::map<int, std::u16string> accepted_;
  };

  void OnCharHook(wxKeyEvent& event);

  ConfigBPlogComandDialog& logic_;
  View view_{*this};
};

// Shows dialog 115 modally over `logic`: command_dialog::kSave or kCancel.
int ShowCommandDialogWindow(wxWindow* parent, ConfigBPlogComandDialog& logic);

}  // namespace quorvane
